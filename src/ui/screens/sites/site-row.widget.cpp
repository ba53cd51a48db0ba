#include "ui/screens/sites/site-row.widget.h"

#include "core/formats/date-format.h"
#include "core/logging/detached-work.h"
#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/icon/favicon-cache.gui.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

using Flag = SitesManagerService::Flag;

namespace {

constexpr int iconSize = 32;

// Started, not awaited: the operations report through their own state, toasts and dialogs.
void launch(QCoro::Task<void> task)
{
    startLogged(std::move(task), QStringLiteral("SiteRowWidget: an action"));
}

const QImage &placeholderImage()
{
    static const QImage image(resourcePathOf(QStringLiteral("assets/images/site-placeholder3.png")));
    return image;
}

// The site's favicon, 32 by 32 and cropped to fill; the placeholder while it loads or when it
// cannot be had.
class FaviconWidget : public QWidget {
public:
    explicit FaviconWidget(const SiteModel &site, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("siteFavicon"));
        setFixedSize(iconSize, iconSize);
        if (site.favicon())
            m_address = FaviconCache::siteIconAddress(site.fullUrl(), *site.favicon());
        if (!m_address.isEmpty()) {
            connect(&FaviconCache::instance(), &FaviconCache::arrived, this, [this](const QString &address) {
                if (address == m_address)
                    update();
            });
        }
    }
    bool showsPlaceholder() const
    {
        return m_address.isEmpty() || FaviconCache::instance().icon(m_address, iconSize).isNull();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image = m_address.isEmpty() ? QImage() : FaviconCache::instance().icon(m_address, iconSize);
        if (image.isNull())
            image = placeholderImage();
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
        // Cover: the shorter side fills the box, the longer one is cut in the middle.
        const QSizeF source = image.size();
        if (source.isEmpty())
            return;
        const double scale = std::max(width() / source.width(), height() / source.height());
        const QSizeF cut(width() / scale, height() / scale);
        const QRectF from(
            (source.width() - cut.width()) / 2, (source.height() - cut.height()) / 2, cut.width(), cut.height());
        painter.drawImage(QRectF(rect()), image, from);
    }

private:
    QString m_address;
};

// Text that is a link: grey, blue while the pointer is over it; a click runs the action.
class LinkTextWidget : public TappableWidget {
public:
    LinkTextWidget(const QString &text, std::function<void()> action, QWidget *parent = nullptr)
        : TappableWidget(parent)
        , m_text(text)
        , m_action(std::move(action))
    {
        setObjectName(QStringLiteral("siteLink"));
        setFont(TextStyle().smallSize().regularWeight().font());
        setFixedHeight(fontMetrics().height());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setTappable(true);
    }
    QString text() const { return m_text; }
    QString shownText() const override { return m_text; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Link; }
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void tap() override
    {
        const auto action = m_action;
        action();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(isHovered() ? AppColors::blue : AppColors::grey);
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        paintFocusRing(painter, rect(), 2);
    }

private:
    QString m_text;
    std::function<void()> m_action;
};

// A small icon that is a button, blue while hovered (the folder shortcut, the menu's dots).
class IconButtonWidget : public TappableWidget {
public:
    IconButtonWidget(ImageAsset asset, double size, std::function<void()> action, QWidget *parent = nullptr)
        : TappableWidget(parent)
        , m_asset(asset)
        , m_size(size)
        , m_action(std::move(action))
    {
        setFixedSize(int(size) + 8, int(size) + 8);
        setTappable(bool(m_action));
        CurrentTheme::follow(this, [this] { update(); });
    }
    void setActive(bool active)
    {
        if (m_active == active)
            return;
        m_active = active;
        update();
    }

protected:
    void tap() override
    {
        const auto action = m_action;
        if (action)
            action();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor tint = isHovered() || m_active ? AppColors::blue : ThemeColorsX::themeColors().dropdownIcon;
        const qreal dpr = devicePixelRatioF();
        const QImage image = IconWidget::render(assetPath(m_asset), QSizeF(m_size, m_size), dpr, BoxFit::contain, tint);
        painter.drawImage(QRectF(4, 4, m_size, m_size), image);
        paintFocusRing(painter, rect(), 4);
    }

private:
    ImageAsset m_asset;
    double m_size;
    std::function<void()> m_action;
    bool m_active = false;
};

// The transfer dot before the title.
class DotWidget : public QWidget {
public:
    explicit DotWidget(QColor color, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
        setObjectName(QStringLiteral("transferDot"));
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

TextStyle elided(TextStyle style)
{
    style.ellipsis = true;
    return style;
}

QColor withAlpha(quint32 argb, double alpha)
{
    QColor color = QColor::fromRgba(argb);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

// ---- state ----

SiteRowState SiteRowState::of(const SitesController &controller, const SiteModel &site, int index)
{
    const SitesManagerService *manager = controller.manager();
    const qint64 id = site.id();
    SiteRowState state;
    state.site = site;
    state.index = index;
    state.selected = controller.isItemSelected(site);
    state.transferring = controller.isItemUploading(site);
    state.accent = controller.accentColor(site);
    state.status.deletedOnServer = manager->state().flag(Flag::deletedOnServer, id);
    state.status.localFolderMissing = manager->state().flag(Flag::localFolderMissing, id);
    state.status.planExpired = manager->state().flag(Flag::planExpired, id);
    state.status.storageFull = manager->state().flag(Flag::storageFull, id);
    state.hasRemoteChanges = manager->state().flag(Flag::hasRemoteChanges, id);
    state.hasLocalChanges = manager->state().flag(Flag::hasLocalChanges, id);
    state.remoteCount = controller.getRemoteChangedFilesCount(id);
    state.localCount = controller.getLocalChangedFilesCount(id);
    state.hasConflicts = manager->state().flag(Flag::hasConflicts, id);
    state.conflictCount = manager->state().count(SitesManagerService::Count::conflicts, id);
    return state;
}

bool SiteRowState::operator==(const SiteRowState &other) const
{
    return index == other.index && selected == other.selected && transferring == other.transferring
        && accent == other.accent && status.deletedOnServer == other.status.deletedOnServer
        && status.localFolderMissing == other.status.localFolderMissing
        && status.planExpired == other.status.planExpired && status.storageFull == other.status.storageFull
        && hasRemoteChanges == other.hasRemoteChanges && hasLocalChanges == other.hasLocalChanges
        && remoteCount == other.remoteCount && localCount == other.localCount && hasConflicts == other.hasConflicts
        && conflictCount == other.conflictCount && site.fields().id == other.site.fields().id
        && site.toJson() == other.site.toJson();
}

// ---- drag handle ----

SiteDragHandleWidget::SiteDragHandleWidget(QWidget *parent)
    : QWidget(parent)
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("dragHandle"));
    setFixedSize(20, 24);
    m_fade->setDuration(100);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    CurrentTheme::follow(this, [this] { update(); });
}

void SiteDragHandleWidget::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    setCursor(shown ? Qt::OpenHandCursor : Qt::ArrowCursor);
    m_fade->stop();
    if (!shown || !isVisible()) {
        // Hiding is at once: the handle must not linger over a row that was selected.
        m_opacity = shown ? 1.0 : 0.0;
        update();
        return;
    }
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void SiteDragHandleWidget::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    const qreal dpr = devicePixelRatioF();
    const QImage image = IconWidget::render(
        assetPath(ImageAsset::move), QSizeF(16, 16), dpr, BoxFit::contain, ThemeColorsX::themeColors().dropdownIcon);
    painter.drawImage(QRectF(2, 4, 16, 16), image);
}

void SiteDragHandleWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_shown || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    setCursor(Qt::ClosedHandCursor);
    if (onPress)
        onPress(event->globalPosition().toPoint());
}

void SiteDragHandleWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && onMove)
        onMove(event->globalPosition().toPoint());
}

void SiteDragHandleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    setCursor(m_shown ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // A copy: ending the drag may rebuild this row.
    const auto release = onRelease;
    if (release)
        release();
}

// ---- row ----

SiteRowWidget::SiteRowWidget(SitesController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_backgroundAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("siteRow"));
    setFixedHeight(rowHeight);
    m_backgroundAnimation->setDuration(200);
    m_backgroundAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_backgroundAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_background = value.value<QColor>();
        update();
    });
    CurrentTheme::follow(this, [this] { update(); });
}

SiteRowWidget::~SiteRowWidget() = default;

QColor SiteRowWidget::targetBackground() const
{
    return m_state.selected ? withAlpha(m_state.accent, 0.10) : QColor(Qt::transparent);
}

bool SiteRowWidget::setState(const SiteRowState &state)
{
    if (m_built && state == m_state)
        return false;
    const QColor before = targetBackground();
    const bool animate = m_built && isVisible();
    m_state = state;
    const QColor after = targetBackground();
    m_backgroundAnimation->stop();
    if (animate && before != after) {
        m_backgroundAnimation->setStartValue(
            m_background.alpha() == 0 ? QColor(after.red(), after.green(), after.blue(), 0) : m_background);
        m_backgroundAnimation->setEndValue(
            after.alpha() == 0 ? QColor(before.red(), before.green(), before.blue(), 0) : after);
        m_backgroundAnimation->start();
    } else {
        m_background = after;
    }
    rebuild();
    m_built = true;
    return true;
}

void SiteRowWidget::setHandleShown(bool shown)
{
    if (m_handle)
        m_handle->setShown(shown);
}

void SiteRowWidget::setDividers(bool first, std::optional<quint32> selectedBelowAccent)
{
    if (m_first == first && m_selectedBelowAccent == selectedBelowAccent)
        return;
    m_first = first;
    m_selectedBelowAccent = selectedBelowAccent;
    update();
}

void SiteRowWidget::rebuild()
{
    // Whatever the old content had open (a tooltip, a menu) goes with it; later, as the old
    // content may be handling the click that changed the state.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_statusIcon = nullptr;
    m_remoteIndicator = nullptr;
    m_localIndicator = nullptr;
    m_conflictIndicator = nullptr;
    m_checkbox = nullptr;
    m_link = nullptr;
    m_problem = nullptr;
    m_folder = nullptr;
    m_menuItems.clear();

    SitesController *controller = m_controller;
    const SiteModel site = m_state.site;
    const QColor accent = QColor::fromRgba(m_state.accent);

    m_content = new QWidget(this);
    m_content->setGeometry(rect());
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);

    // Drag handle.
    const bool handleWasShown = m_handle && m_handle->isShown();
    m_handle = new SiteDragHandleWidget;
    m_handle->onPress = [this](QPoint global) {
        if (onDragStart)
            onDragStart(this, global);
    };
    m_handle->onMove = [this](QPoint global) {
        if (onDragMove)
            onDragMove(global);
    };
    m_handle->onRelease = [this] {
        const auto end = onDragEnd;
        if (end)
            end();
    };
    m_handle->setShown(handleWasShown);
    row->addWidget(m_handle);

    // Icon or checkbox.
    auto *iconBox = new QWidget;
    iconBox->setFixedSize(iconSize, iconSize);
    auto *iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    if (m_state.selected) {
        // Checked: the checkbox is only ever shown for the selected row.
        m_checked.setValue(true);
        m_checkbox = new MyCheckboxWidget(&m_checked);
        m_checkbox->setObjectName(QStringLiteral("siteCheckbox"));
        m_checkbox->setAccessibleName(site.title());
        m_checkbox->setCheckedColor(accent);
        m_checkbox->setClickable(true, [controller, site](bool checked) { controller->onCheckboxTap(site, checked); });
        iconLayout->addWidget(m_checkbox, 0, Qt::AlignCenter);
    } else {
        iconLayout->addWidget(new FaviconWidget(site));
    }
    row->addWidget(iconBox);
    row->addSpacing(4);

    // Main information.
    auto *info = new QVBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(2);
    info->addStretch(1);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    if (m_state.transferring)
        titleLine->addWidget(new DotWidget(accent), 0, Qt::AlignVCenter);
    m_title = new TextLabelWidget(site.title(), elided(TextStyle().regularSize().mediumWeight().buttonTextColor()));
    m_title->setObjectName(QStringLiteral("siteTitle"));
    m_title->setTextFormat(Qt::PlainText);
    titleLine->addWidget(m_title, 1);
    info->addLayout(titleLine);
    if (m_state.status.deletedOnServer || m_state.status.localFolderMissing) {
        m_problem = new TextLabelWidget(m_state.status.deletedOnServer ? QStringLiteral("Domain not assigned yet")
                                                                       : QStringLiteral("Local folder not found"),
            elided(TextStyle().smallSize().regularWeight().withColor(AppColors::orange)));
        m_problem->setObjectName(QStringLiteral("siteProblem"));
        m_problem->setTextFormat(Qt::PlainText);
        info->addWidget(m_problem);
    } else {
        m_link = new LinkTextWidget(site.url(), [controller, site] { launch(controller->onSiteTap(site)); });
        info->addWidget(m_link);
    }
    m_time = new TextLabelWidget({}, TextStyle().xSmallSize().regularWeight().withColor(AppColors::grey));
    m_time->setObjectName(QStringLiteral("siteTime"));
    m_time->setTextFormat(Qt::PlainText);
    info->addWidget(m_time);
    refreshTime();
    info->addStretch(1);
    row->addLayout(info, 1);

    // Status or changes.
    if (const std::optional<SiteStatusCase> status = m_state.status.firstCase()) {
        SiteStatusIconWidget::Actions actions {
            {QStringLiteral("delete"), [controller, site] { launch(controller->onRemoveTap(site)); }},
            {QStringLiteral("upload"), [controller, site] { launch(controller->onReloadDeletedSite(site)); }},
            {QStringLiteral("remove"), [controller, site] { launch(controller->onRemoveTap(site)); }},
            {QStringLiteral("download"), [controller, site] { launch(controller->onReDownloadSite(site)); }},
            {QStringLiteral("billing"), [controller] { launch(controller->openMainSiteBillingSection()); }},
        };
        m_statusIcon = new SiteStatusIconWidget(
            *status, [controller] { launch(controller->refreshUserProfile(false)); }, actions);
        row->addWidget(m_statusIcon);
    } else {
        if (m_state.hasRemoteChanges) {
            const UpdateSiteModel model = UpdateSiteModel::of(site, m_state.remoteCount);
            m_remoteIndicator = new SiteChangeIndicatorWidget(
                SiteChangeIndicatorWidget::Kind::remote, SitesController::indicatorLinkText(model, true),
                prettyAgoWithExact(model.date), [controller, site] { controller->onRemoteUpdateTap(site); },
                [controller, site] { launch(controller->onRemoteUpdateTextTap(site)); });
            row->addWidget(m_remoteIndicator);
        }
        if (m_state.hasLocalChanges) {
            const UpdateSiteModel model = UpdateSiteModel::of(site, m_state.localCount);
            m_localIndicator = new SiteChangeIndicatorWidget(
                SiteChangeIndicatorWidget::Kind::local, SitesController::indicatorLinkText(model, false),
                prettyAgoWithExact(model.date), [controller, site] { controller->onLocalUpdateTap(site); },
                [controller, site] { launch(controller->onLocalUpdateTextTap(site)); });
            row->addWidget(m_localIndicator);
        }
        if (m_state.hasConflicts) {
            const UpdateSiteModel model = UpdateSiteModel::of(site, m_state.conflictCount);
            const auto resolve = [controller, site] { launch(controller->onConflictTap(site)); };
            m_conflictIndicator = new SiteChangeIndicatorWidget(SiteChangeIndicatorWidget::Kind::conflict,
                SitesController::conflictLinkText(model.count), prettyAgoWithExact(model.date), resolve, resolve);
            row->addWidget(m_conflictIndicator);
        }
        auto *folder = new IconButtonWidget(ImageAsset::smallFolder, 16,
            [controller, site] { launch(controller->onRevalInFolderTap(site.localPath())); });
        folder->setObjectName(QStringLiteral("folderButton"));
        folder->setAccessibleName(QStringLiteral("Show in Finder"));
        m_folder = folder;
        row->addWidget(folder);
    }

    // Actions menu: which entries the website's state offers is the core's rule.
    for (const SiteMenu::Entry &entry :
        SiteMenu::entriesFor(m_state.status.deletedOnServer, m_state.status.localFolderMissing)) {
        std::function<void()> run;
        if (entry.action)
            run = [controller, site, action = *entry.action] { launch(controller->runMenuAction(action, site)); };
        m_menuItems.append({entry.label, run});
    }
    QList<DropdownMenuItemModel> items;
    for (const auto &[label, action] : m_menuItems)
        items << (action ? DropdownMenuItemModel {label, std::nullopt, action} : DropdownMenuItemModel::separator());
    // Without an action of its own: its clicks go to the dropdown around it, its hover shows.
    auto *dots = new IconButtonWidget(ImageAsset::more, 18, {});
    const int index = m_state.index;
    QProperty<bool> *openFlag = controller->openMenu(index);
    m_menu = new DropdownOverlayWidget(
        dots, items, menuWidth, openFlag, [controller, index] { controller->toggleDropdown(index); });
    m_menu->setObjectName(QStringLiteral("siteMenuButton"));
    m_menu->setAccessibleName(QStringLiteral("Actions for ") + site.title());
    dots->setActive(openFlag->value());
    connect(controller, &SitesController::openMenuChanged, dots, [dots, index](int changed, bool open) {
        if (changed == index)
            dots->setActive(open);
    });
    row->addWidget(m_menu);

    m_content->show();
}

void SiteRowWidget::refreshTime()
{
    if (!m_time)
        return;
    const QDateTime when = m_state.site.lastSyncAt() ? *m_state.site.lastSyncAt() : m_state.site.updatedAt();
    m_time->setText(when.isValid() ? timeAgo(when) : QString());
}

QString SiteRowWidget::titleText() const
{
    return m_title ? m_title->text() : QString();
}

QString SiteRowWidget::subtitleText() const
{
    if (m_problem)
        return m_problem->text();
    if (auto *link = dynamic_cast<LinkTextWidget *>(m_link))
        return link->text();
    return {};
}

QString SiteRowWidget::timeText() const
{
    return m_time ? m_time->text() : QString();
}

QList<SiteChangeIndicatorWidget *> SiteRowWidget::indicators() const
{
    QList<SiteChangeIndicatorWidget *> found;
    if (m_remoteIndicator)
        found << m_remoteIndicator;
    if (m_localIndicator)
        found << m_localIndicator;
    if (m_conflictIndicator)
        found << m_conflictIndicator;
    return found;
}

QStringList SiteRowWidget::menuLabels() const
{
    QStringList labels;
    for (const auto &item : m_menuItems)
        labels << item.first;
    return labels;
}

bool SiteRowWidget::runMenuItem(const QString &label)
{
    for (const auto &item : m_menuItems) {
        if (item.first == label && item.second) {
            const auto action = item.second;
            action();
            return true;
        }
    }
    return false;
}

void SiteRowWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_content && m_content->geometry() != rect())
        m_content->setGeometry(rect());
    if (m_background.alpha() > 0)
        painter.fillRect(rect(), m_background);
    const QColor plain = ThemeColorsX::themeColors().divider;
    const auto line = [&painter](double y, double thickness, const QColor &color) {
        painter.fillRect(
            QRectF(0, y, painter.device()->width() / painter.device()->devicePixelRatioF(), thickness), color);
    };
    const QColor tinted = withAlpha(m_state.accent, 0.20);
    if (m_first)
        m_state.selected ? line(0, 2, tinted) : line(0, 1, plain);
    if (m_state.selected)
        line(height() - 2, 2, tinted);
    else if (m_selectedBelowAccent)
        line(height() - 2, 2, withAlpha(*m_selectedBelowAccent, 0.20));
    else
        line(height() - 1, 1, plain);
}

void SiteRowWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_controller->setHoveredIndex(m_state.index);
}

void SiteRowWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_controller->hoveredIndex() == m_state.index)
        m_controller->setHoveredIndex(-1);
}
