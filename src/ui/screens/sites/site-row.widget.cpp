/*
 * Draws one site's row and keeps it in step with a SiteRowModel. build() makes the lasting pieces
 * once; setState() then stores a new state, fades the background and calls apply(), which rewrites
 * those pieces and replaces the status icon, indicators and menu where the state requires it.
 * Clicks go to the SitesController and read m_state.site when they run, while drags and hovering
 * go to callbacks set by the owner. As a click can change the state that made the clicked widget,
 * replaced widgets are hidden and deleted later.
 */
#include "ui/screens/sites/site-row.widget.h"

#include "core/formats/date-format.h"
#include "core/logging/detached-work.h"
#include "core/screens/sites/sites.controller.h"
#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/icon/favicon-cache.gui.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/direction-colors.h"
#include "ui/theme/readable-colors.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int iconSize = 32;

// Started, not awaited: the operations report through their own state, toasts and dialogs.
void launch(QCoro::Task<void> task)
{
    startLogged(std::move(task), QStringLiteral("SiteRowWidget: an action"));
}

const QImage &placeholderImage()
{
    // Loaded on first use and then shared by the favicons of all rows.
    static const QImage image(resourcePathOf(QStringLiteral("assets/images/site-placeholder3.png")));
    return image;
}

// The site's favicon, 32 by 32 and cropped to fill; the placeholder while it loads or when it
// cannot be had.
class FaviconWidget : public QWidget {
public:
    explicit FaviconWidget(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("siteFavicon"));
        setFixedSize(iconSize, iconSize);
        CurrentTheme::follow(this, [this] { update(); });
        // The signal tells of any address the cache receives, so each widget picks out its own; an
        // empty address waits for nothing.
        connect(&FaviconCache::instance(), &FaviconCache::arrived, this, [this](const QString &address) {
            if (!m_address.isEmpty() && address == m_address)
                update();
        });
    }
    void setSite(const SiteModel &site)
    {
        // A site without a favicon gets an empty address, which stands for the placeholder.
        const QString address
            = site.favicon() ? FaviconCache::siteIconAddress(site.fullUrl(), *site.favicon()) : QString();
        if (address == m_address)
            return;
        m_address = address;
        update();
    }
    bool showsPlaceholder() const
    {
        return m_address.isEmpty() || FaviconCache::instance().icon(m_address, iconSize).isNull();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Asked again on each paint: a null image means the placeholder for now, and the arrived
        // signal brings the next paint.
        QImage image = m_address.isEmpty() ? QImage() : FaviconCache::instance().icon(m_address, iconSize);
        const bool placeholder = image.isNull();
        if (placeholder)
            image = placeholderImage();
        QPainter painter(this);
        // The light placeholder tile would be the brightest thing of a dark row: it stays in the back.
        if (placeholder && CurrentTheme::instance().isDark())
            painter.setOpacity(0.45);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
        // Cover: the shorter side fills the box, the longer one is cut in the middle.
        const QSizeF source = image.size();
        // An empty image would lead to a division by zero below.
        if (source.isEmpty())
            return;
        // A 64 × 32 image in the 32 × 32 box gets scale max(0.5, 1) = 1, so the cut is 32 × 32 and
        // starts at x = 16.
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
        // The font has to be set before this, because the height is taken from its metrics.
        setFixedHeight(fontMetrics().height());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setTappable(true);
    }
    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        // The size hint depends on the text, so the layout must ask for it again.
        updateGeometry();
        update();
    }
    QString shownText() const override { return m_text; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Link; }
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height());
    }
    // A minimum width of 0 lets a narrow row squeeze the link; paintEvent() then shortens the text
    // with an ellipsis.
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void tap() override
    {
        // A copy, so the function being run stays alive even if the action destroys this widget.
        const auto action = m_action;
        action();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(isHovered() ? AppColors::blue : TextStyle().secondaryColor().resolvedColor());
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
        // Leaves 4 pixels around the icon on each side: an icon of 16 gets a box of 24, and
        // paintEvent() draws it at (4, 4).
        setFixedSize(int(size) + 8, int(size) + 8);
        setTappable(bool(m_action));
        CurrentTheme::follow(this, [this] { update(); });
    }
    // Keeps the icon blue without the pointer over it, as the menu's dots are while their menu is
    // open.
    void setActive(bool active)
    {
        if (m_active == active)
            return;
        m_active = active;
        update();
    }

    // Without an action of its own it is only the picture on a button around it: a screen reader
    // should not meet it as a second, nameless button.
    QAccessible::Role accessibleRole() const override { return m_action ? QAccessible::Button : QAccessible::Graphic; }

protected:
    void tap() override
    {
        // Copied for the same reason as in LinkTextWidget: the action may bring about the end of
        // this button.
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
    explicit DotWidget(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("transferDot"));
        setFixedSize(8, 8);
    }
    void setColor(const QColor &color)
    {
        if (color == m_color)
            return;
        m_color = color;
        update();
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

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

// ---- drag handle ----

SiteDragHandleWidget::SiteDragHandleWidget(QWidget *parent)
    : QWidget(parent)
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("dragHandle"));
    setFixedSize(20, 24);
    m_fade->setDuration(100);
    // The painted opacity lives in m_opacity, so setShown() can also set it directly without the
    // animation.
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
    // Stopped first, or a fade still running would overwrite the opacity set below.
    m_fade->stop();
    // A handle that is not on screen is also set at once, since nobody would see it fade in.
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
    // The handle keeps its place in the row while it is transparent, so presses still land on it;
    // ignoring them passes them on to the parent widget.
    if (!m_shown || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Marks a drag that began here. Qt keeps sending the moves to the pressed widget until
    // release, even when the pointer has left it.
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
    // Cleared before the callback runs, because this widget may not outlast it.
    m_pressed = false;
    // m_shown may have changed during the drag, so the cursor follows its present value.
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
    // Moving along the rows, a screen reader reads each one's site and what is the matter with it.
    DescribedWidgetAccessible::describe(this, QAccessible::ListItem, [this] { return accessibleSummary(); });
    m_backgroundAnimation->setDuration(200);
    m_backgroundAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_backgroundAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_background = value.value<QColor>();
        update();
    });
    CurrentTheme::follow(this, [this] { update(); });
    build();
}

SiteRowWidget::~SiteRowWidget() = default;

QColor SiteRowWidget::accent() const
{
    return AppColors::direction(m_state.downloadAccent);
}

QColor SiteRowWidget::targetBackground() const
{
    return m_state.selected ? withAlpha(accent(), 0.10) : QColor(Qt::transparent);
}

// Returns whether anything was applied. The first call goes through even when the state equals the
// default one, because m_shown is still false.
bool SiteRowWidget::setState(const SiteRowModel &state)
{
    if (m_shown && state == m_state)
        return false;
    // targetBackground() reads m_state, so the old colour is taken before the state is replaced
    // and the new one after.
    const QColor before = targetBackground();
    const bool animate = m_shown && isVisible();
    const SiteRowModel previous = m_state;
    m_state = state;
    const QColor after = targetBackground();
    // Stops a fade in progress; a new one starts from the colour reached so far, so there is no
    // jump.
    m_backgroundAnimation->stop();
    if (animate && before != after) {
        // Qt::transparent is black with no alpha, and fading from it would pass through darker
        // tones. The start is therefore the target colour at alpha 0, so that the alpha alone
        // changes.
        m_backgroundAnimation->setStartValue(
            m_background.alpha() == 0 ? QColor(after.red(), after.green(), after.blue(), 0) : m_background);
        // Fading out likewise ends in the old accent at alpha 0.
        m_backgroundAnimation->setEndValue(
            after.alpha() == 0 ? QColor(before.red(), before.green(), before.blue(), 0) : after);
        m_backgroundAnimation->start();
    } else {
        // A row that is new, hidden or keeps its target colour takes it without a fade.
        m_background = after;
    }
    // On the first call there is no earlier state to compare with, and passing none makes apply()
    // build the menu.
    apply(m_shown ? std::optional<SiteRowModel>(previous) : std::nullopt);
    m_shown = true;
    update();
    return true;
}

void SiteRowWidget::setHandleShown(bool shown)
{
    m_handle->setShown(shown);
}

// A row's bottom line is also the top edge of the row below, so when that one is selected its
// accent is passed in here to colour the line.
void SiteRowWidget::setDividers(bool first, std::optional<QColor> selectedBelowAccent)
{
    if (m_first == first && m_selectedBelowAccent == selectedBelowAccent)
        return;
    m_first = first;
    m_selectedBelowAccent = selectedBelowAccent;
    update();
}

// The pieces every row has are made once; a change of state shows, hides or rewrites them in
// place, so a pointer over the row, an open tooltip and keyboard focus survive a new count.
// Callbacks read the row's site when they run, not when they were made.
void SiteRowWidget::build()
{
    m_content = new QWidget(this);
    m_content->setGeometry(rect());
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);

    m_handle = new SiteDragHandleWidget;
    // The handle's callbacks look up the row's own ones when they run, so the owner can set those
    // after the row is built.
    m_handle->onPress = [this](QPoint global) {
        if (onDragStart)
            onDragStart(this, global);
    };
    m_handle->onMove = [this](QPoint global) {
        if (onDragMove)
            onDragMove(global);
    };
    m_handle->onRelease = [this] {
        // A copy again: the end of the drag may take the row away, and its callbacks with it.
        const auto end = onDragEnd;
        if (end)
            end();
    };
    row->addWidget(m_handle);

    // The favicon, or the checkbox of the selected row (always checked: it is only ever shown there).
    auto *iconBox = new QWidget;
    iconBox->setFixedSize(iconSize, iconSize);
    auto *iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    // The checkbox works on the row's m_checked property through a pointer, so the property has to
    // live as long as the checkbox.
    m_checkbox = new MyCheckboxWidget(&m_checked);
    m_checkbox->setObjectName(QStringLiteral("siteCheckbox"));
    m_checkbox->setClickable(true, [this](bool checked) { m_controller->onCheckboxTap(m_state.site, checked); });
    iconLayout->addWidget(m_checkbox, 0, Qt::AlignCenter);
    m_favicon = new FaviconWidget;
    iconLayout->addWidget(m_favicon);
    row->addWidget(iconBox);
    row->addSpacing(4);

    auto *info = new QVBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(2);
    // This stretch and its twin at the end keep the lines centred vertically, however many of them
    // are visible.
    info->addStretch(1);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_dot = new DotWidget;
    titleLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_title = new TextLabelWidget({}, elided(TextStyle().regularSize().mediumWeight().buttonTextColor()));
    m_title->setObjectName(QStringLiteral("siteTitle"));
    // Plain text, so a title that contains tags is shown letter for letter and not read as rich
    // text.
    m_title->setTextFormat(Qt::PlainText);
    titleLine->addWidget(m_title, 1);
    info->addLayout(titleLine);
    m_problem = new TextLabelWidget({}, elided(TextStyle().smallSize().regularWeight().warningColor()));
    m_problem->setObjectName(QStringLiteral("siteProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    info->addWidget(m_problem);
    m_link = new LinkTextWidget({}, [this] { launch(m_controller->onSiteTap(m_state.site)); });
    info->addWidget(m_link);
    m_time = new TextLabelWidget({}, TextStyle().xSmallSize().regularWeight().secondaryColor());
    m_time->setObjectName(QStringLiteral("siteTime"));
    m_time->setTextFormat(Qt::PlainText);
    info->addWidget(m_time);
    info->addStretch(1);
    row->addLayout(info, 1);

    // The status icon or the change indicators come and go here, in this order.
    m_trailing = new QHBoxLayout;
    m_trailing->setContentsMargins(0, 0, 0, 0);
    m_trailing->setSpacing(8);
    row->addLayout(m_trailing);

    auto *folder = new IconButtonWidget(
        ImageAsset::smallFolder, 16, [this] { launch(m_controller->onRevalInFolderTap(m_state.site.localPath())); });
    folder->setObjectName(QStringLiteral("folderButton"));
    // Uses the menu's label, so the button and the menu entry have the same name for a screen
    // reader.
    folder->setAccessibleName(SiteMenu::showInFolderLabel());
    m_folder = folder;
    row->addWidget(folder);

    // A layout of its own keeps the menu's place at the end of the row when applyMenu() replaces
    // the button.
    m_menuSlot = new QHBoxLayout;
    m_menuSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_menuSlot);
}

// Brings the widgets in line with m_state, which setState() has already replaced; previous serves
// only to decide whether the menu must be made anew.
void SiteRowWidget::apply(const std::optional<SiteRowModel> &previous)
{
    const SiteModel &site = m_state.site;
    const QColor tint = accent();

    m_checkbox->setVisible(m_state.selected);
    m_checkbox->setAccessibleName(site.title());
    m_checkbox->setCheckedColor(tint);
    // Set on each pass for a selected row, so the box is checked whatever the property held
    // before.
    if (m_state.selected)
        m_checked.setValue(true);
    m_favicon->setVisible(!m_state.selected);
    static_cast<FaviconWidget *>(m_favicon)->setSite(site);

    m_dot->setVisible(m_state.transferring);
    static_cast<DotWidget *>(m_dot)->setColor(tint);
    m_title->setText(site.title());
    // The problem text and the link take turns in the same place. When both problems hold, the one
    // on the server is named.
    const bool problem = m_state.status.deletedOnServer || m_state.status.localFolderMissing;
    m_problem->setVisible(problem);
    m_problem->setText(!problem              ? QString()
            : m_state.status.deletedOnServer ? QStringLiteral("Domain not assigned yet")
                                             : QStringLiteral("Local folder not found"));
    m_link->setVisible(!problem);
    static_cast<LinkTextWidget *>(m_link)->setText(site.url());
    refreshTime();

    applyTrailing();
    // The folder button makes way whenever there is a status to show.
    m_folder->setVisible(!m_state.status.firstCase());

    // Making a new menu costs the open dropdown and the focus on its button, so it is done only
    // when the entries differ or the row has moved; the open flag belongs to the index.
    if (!previous || previous->index != m_state.index || previous->menu() != m_state.menu())
        applyMenu();
    // Set outside the condition, since the title can change while the menu stays.
    m_menu->setAccessibleName(QStringLiteral("Actions for ") + site.title());
    // A reader on the row hears its new state (a change counted, a problem found).
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

void SiteRowWidget::applyTrailing()
{
    const std::optional<SiteStatusCase> status = m_state.status.firstCase();
    // An icon whose status is unchanged is kept; it goes when the status is gone or has become
    // another.
    if (m_statusIcon && (!status || m_statusIcon->status() != *status)) {
        m_statusIcon->hide();
        m_statusIcon->deleteLater();
        m_statusIcon = nullptr;
    }
    if (status && !m_statusIcon) {
        SiteStatusIconWidget::Actions actions;
        // The links in the status text run menu actions. A name that matches no action gets no
        // handler.
        for (const QString &name : SiteStatusIconWidget::linkNames(*status)) {
            if (const std::optional<SiteMenu::Action> action = SiteRowModel::statusLinkAction(name))
                actions.insert(
                    name, [this, action = *action] { launch(m_controller->runMenuAction(action, m_state.site)); });
        }
        m_statusIcon = new SiteStatusIconWidget(
            *status, [this] { launch(m_controller->refreshUserProfile(false)); }, actions);
        m_trailing->insertWidget(0, m_statusIcon);
    }

    // A status takes precedence: while there is one, none of the change indicators is shown.
    const bool indicators = !status;
    const UpdateSiteModel remote = UpdateSiteModel::of(m_state.site, m_state.remoteCount);
    // The order of these calls matters: each may create or clear its member, and the later
    // positions are worked out from the members as the earlier calls left them.
    placeIndicator(m_remoteIndicator, indicators && m_state.hasRemoteChanges, SiteChangeIndicatorWidget::Kind::remote,
        SitesController::indicatorLinkText(remote, true), prettyAgoWithExact(remote.date), 0);
    const UpdateSiteModel local = UpdateSiteModel::of(m_state.site, m_state.localCount);
    placeIndicator(m_localIndicator, indicators && m_state.hasLocalChanges, SiteChangeIndicatorWidget::Kind::local,
        SitesController::indicatorLinkText(local, false), prettyAgoWithExact(local.date), m_remoteIndicator ? 1 : 0);
    const UpdateSiteModel conflict = UpdateSiteModel::of(m_state.site, m_state.conflictCount);
    placeIndicator(m_conflictIndicator, indicators && m_state.hasConflicts, SiteChangeIndicatorWidget::Kind::conflict,
        SitesController::conflictLinkText(conflict.count), prettyAgoWithExact(conflict.date),
        (m_remoteIndicator ? 1 : 0) + (m_localIndicator ? 1 : 0));
}

// Creates, updates or removes one indicator. The pointer comes by reference because it is the
// row's member that has to change.
void SiteRowWidget::placeIndicator(SiteChangeIndicatorWidget *&indicator, bool shown,
    SiteChangeIndicatorWidget::Kind kind, const QString &linkText, const QString &dateText, int position)
{
    if (!shown) {
        if (indicator) {
            // Later: the indicator may be handling the click that changed the state.
            indicator->hide();
            indicator->deleteLater();
            // Cleared at once, though the widget lives a little longer, so indicators() no longer
            // reports it.
            indicator = nullptr;
        }
        return;
    }
    // An indicator already there just gets new texts; its kind and callbacks stay right because
    // the callbacks read the current site.
    if (indicator) {
        indicator->setTexts(linkText, dateText);
        return;
    }
    using Kind = SiteChangeIndicatorWidget::Kind;
    std::function<void()> onIcon;
    std::function<void()> onLink;
    switch (kind) {
    case Kind::remote:
        onIcon = [this] { m_controller->onRemoteUpdateTap(m_state.site); };
        onLink = [this] { launch(m_controller->onRemoteUpdateTextTap(m_state.site)); };
        break;
    case Kind::local:
        onIcon = [this] { m_controller->onLocalUpdateTap(m_state.site); };
        onLink = [this] { launch(m_controller->onLocalUpdateTextTap(m_state.site)); };
        break;
    case Kind::conflict:
        onIcon = [this] { launch(m_controller->onConflictTap(m_state.site)); };
        // For a conflict, the icon and the link do the same thing.
        onLink = onIcon;
        break;
    }
    indicator = new SiteChangeIndicatorWidget(kind, linkText, dateText, onIcon, onLink);
    m_trailing->insertWidget(position, indicator);
}

void SiteRowWidget::applyMenu()
{
    if (m_menu) {
        // Later: the menu may be handling the click that changed the state.
        m_menu->hide();
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    // m_menuItems mirrors the menu for menuLabels() and runMenuItem(), so it is refilled together
    // with it.
    m_menuItems.clear();
    for (const SiteMenu::Entry &entry : m_state.menu()) {
        // Left empty for an entry without an action, which becomes a separator further down.
        std::function<void()> run;
        if (entry.action)
            run = [this, action = *entry.action] { launch(m_controller->runMenuAction(action, m_state.site)); };
        m_menuItems.append({entry.label, run});
    }
    QList<DropdownMenuItemModel> items;
    for (const auto &[label, action] : m_menuItems)
        items << (action ? DropdownMenuItemModel {label, std::nullopt, action} : DropdownMenuItemModel::separator());
    // Without an action of its own: its clicks go to the dropdown around it, its hover shows.
    auto *dots = new IconButtonWidget(ImageAsset::more, 18, {});
    // The callbacks below hold the controller and this index by value, so a menu goes on acting
    // for the index it was made with; hence the new menu when the index changes.
    SitesController *controller = m_controller;
    const int index = m_state.index;
    QProperty<bool> *openFlag = controller->openMenu(index);
    m_menu = new DropdownOverlayWidget(
        dots, items, menuWidth, openFlag, [controller, index] { controller->toggleDropdown(index); });
    m_menu->setObjectName(QStringLiteral("siteMenuButton"));
    // The signal reports later changes only, so a menu that is open already has to be read from
    // the flag.
    dots->setActive(openFlag->value());
    // With the dots as context, the connection ends when they are deleted. The index check is
    // needed because the signal is shared by the menus of all rows.
    connect(controller, &SitesController::openMenuChanged, dots, [dots, index](int changed, bool open) {
        if (changed == index)
            dots->setActive(open);
    });
    m_menuSlot->addWidget(m_menu);
}

// Falls back to the time of the last update for a site that was never synced, and shows nothing
// when that is invalid. The text is relative to now, so it ages without a new state.
void SiteRowWidget::refreshTime()
{
    const QDateTime when = m_state.site.lastSyncAt() ? *m_state.site.lastSyncAt() : m_state.site.updatedAt();
    m_time->setText(when.isValid() ? timeAgo(when) : QString());
}

QString SiteRowWidget::accessibleSummary() const
{
    // The constructor registers this summary before build() makes the labels, so it can be asked
    // for too early.
    if (!m_title)
        return {};
    QStringList parts {m_title->text()};
    // isHidden() looks at the label's own flag. isVisible() would also be false while the row or
    // its window is not shown, and the problem would be left out.
    if (!m_problem->isHidden())
        parts << m_problem->text();
    if (m_statusIcon)
        parts << SiteStatusIconWidget::plainText(m_statusIcon->status()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const SiteChangeIndicatorWidget *indicator : indicators())
        parts << indicator->linkText();
    if (m_state.transferring)
        parts << QStringLiteral("transferring");
    return parts.join(QStringLiteral(", "));
}

QString SiteRowWidget::titleText() const
{
    return m_title->text();
}

QString SiteRowWidget::subtitleText() const
{
    if (!m_problem->isHidden())
        return m_problem->text();
    return static_cast<LinkTextWidget *>(m_link)->text();
}

QString SiteRowWidget::timeText() const
{
    return m_time->text();
}

// Lists the indicators that exist in a fixed order: remote, local, conflict.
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

// Includes the labels of separators, as m_menuItems holds an element for them too.
QStringList SiteRowWidget::menuLabels() const
{
    QStringList labels;
    for (const auto &item : m_menuItems)
        labels << item.first;
    return labels;
}

// Runs the first entry with this label that has an action, and returns false when there is none,
// as for a separator.
bool SiteRowWidget::runMenuItem(const QString &label)
{
    for (const auto &item : m_menuItems) {
        if (item.first == label && item.second) {
            // The action may rebuild the menu and clear m_menuItems, so it runs from a copy and
            // the loop is left straight after.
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
    // m_content is in no layout of the row, so it is brought to the row's size here, when the row
    // is painted.
    if (m_content && m_content->geometry() != rect())
        m_content->setGeometry(rect());
    if (m_background.alpha() > 0)
        painter.fillRect(rect(), m_background);
    const QColor plain = ThemeColorsX::themeColors().divider;
    const auto line = [&painter](double y, double thickness, const QColor &color) {
        painter.fillRect(
            QRectF(0, y, painter.device()->width() / painter.device()->devicePixelRatioF(), thickness), color);
    };
    // The selected row's dividers are opaque: the one above it lies on a plain row, its own on its
    // tinted background, and a see-through tint would read as two colours.
    const auto tintOf = [](const QColor &color) {
        return ReadableColors::over(withAlpha(color, 0.20), ThemeColorsX::themeColors().bg);
    };
    const QColor tinted = tintOf(accent());
    // Only the first row draws a line at its top; further down, the row above supplies it with its
    // own bottom line.
    if (m_first)
        m_state.selected ? line(0, 2, tinted) : line(0, 1, plain);
    // The row's own selection comes before that of the row below: 2 tinted pixels in either case,
    // else 1 plain pixel.
    if (m_state.selected)
        line(height() - 2, 2, tinted);
    else if (m_selectedBelowAccent)
        line(height() - 2, 2, tintOf(*m_selectedBelowAccent));
    else
        line(height() - 1, 1, plain);
}

void SiteRowWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Called after the base class has dealt with the event, and only if the owner has set a
    // callback.
    if (onHover)
        onHover(this, true);
}

void SiteRowWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (onHover)
        onHover(this, false);
}
