/*
 * Shows a checkable list of sites and starts the download of the chosen ones. The controller holds
 * the sites, their selection and the downloading flag; the model exposes them as roles, the
 * delegate paints each row from those roles and sends clicks and keys back through toggle().
 * Controller signals then refresh the rows and run showState(), which sets the buttons and swaps
 * the list for a text when there is one to show. The widget keeps no copy of the selection, so
 * rows and buttons follow the controller.
 */
#include "ui/screens/download/download-popup/download-popup.widget.h"

#include "core/database/database.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/files/files.service.h"
#include "core/formats/format-bytes.h"
#include "core/logging/user-activity-log.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/download/download-popup/download-popup.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "ui/controls/accessibility/check-list.accessible.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/painted-checkbox.widget.h"
#include "ui/controls/icon/favicon-cache.gui.h"
#include "ui/controls/popup-wrapper/popup-with-header.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/text-style-helpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Left and right inset shared by the rows and the empty-list text, so both line up.
constexpr int kSide = 29;
// Private to this file: data() answers these roles, and the delegate and the accessible list read
// them.
enum Role { selectedRole = Qt::UserRole + 1, urlRole, sizeRole, faviconRole };

// Used when the caller brings no controller. The collaborators come from the registry, so they
// have to be registered before the popup is opened.
std::unique_ptr<DownloadPopupController> freshController()
{
    return std::make_unique<DownloadPopupController>(Registry::find<NavigationService>(),
        Registry::find<ToastService>(), Registry::find<SitesService>(), Registry::find<FilesService>(),
        Registry::find<SharedPreferencesService>(), Registry::find<DatabaseService>(),
        Registry::find<UserActivityLogService>());
}

ButtonWidget *textButton(const QString &label, std::function<void()> onTap)
{
    auto *button = new ButtonWidget(label, std::move(onTap));
    button->setTransparent(true);
    button->setBorderless(true);
    // Narrow enough that the bottom row fits the 446-wide window's dialog frame.
    button->setHorizontalPadding(8);
    return button;
}

} // namespace

DownloadSitesModel::DownloadSitesModel(DownloadPopupController *controller, QObject *parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
{
    // The number of rows may have changed, so the view has to drop its old indexes. The signals
    // further down leave the rows in place and need only a repaint.
    connect(m_controller, &DownloadPopupController::itemsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The view repaints only the rows on screen, so one signal for all rows stays cheap.
    const auto refreshAll = [this] {
        // An empty list has no first or last index to report.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    };
    connect(m_controller, &DownloadPopupController::selectionChanged, this, refreshAll);
    // The flag changes what flags() answers for every row, so all of them have to be drawn again
    // as enabled or disabled.
    connect(m_controller, &DownloadPopupController::isDownloadingChanged, this, refreshAll);
    connect(&FaviconCache::instance(), &FaviconCache::arrived, this, refreshAll);
}

int DownloadSitesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_controller->items().size());
}

Qt::ItemFlags DownloadSitesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows are enabled but never selectable. The delegate reads the enabled state for its hover
    // colour and checkbox, so a running download changes the look through this one answer.
    return m_controller->isDownloading() ? Qt::NoItemFlags : Qt::ItemIsEnabled;
}

QVariant DownloadSitesModel::data(const QModelIndex &index, int role) const
{
    // An index can outlast a shrinking list, so the row is checked against the current items
    // before at() is called.
    if (!index.isValid() || index.row() >= m_controller->items().size())
        return {};
    const SiteModel &site = m_controller->items().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return site.title();
    case selectedRole:
        return site.isSelected()->value();
    case urlRole:
        return site.url();
    case sizeRole:
        return formatBytes(site.size());
    case faviconRole:
        // The icon lies at the site's root, as on the sites screen's rows, and only there.
        return site.favicon() ? FaviconCache::siteIconAddress(site.fullUrl(), *site.favicon()) : QString();
    default:
        return {};
    }
}

void DownloadSitesModel::toggle(int row)
{
    // The guard sits here and not in the delegate, so each caller of toggle() is held to it: no
    // change during a download or outside the list.
    if (m_controller->isDownloading() || row < 0 || row >= m_controller->items().size())
        return;
    // No dataChanged is sent from here; rows are refreshed when the controller reports
    // selectionChanged.
    m_controller->items().at(row).isSelected()->toggle();
}

DownloadSiteDelegate::DownloadSiteDelegate(DownloadSitesModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QSize DownloadSiteDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only the height counts, as the view gives each row its width. It is the same for every row,
    // which the list's uniform item sizes rely on.
    return QSize(0, rowHeight);
}

// Works inwards from both edges: checkbox and icon are placed from the left, the size from the
// right, and title and address share what remains. With a row starting at 0, the checkbox is at
// 29, the icon at 29 + 18 + 12 = 59 and the title at 59 + 16 + 10 = 85.
void DownloadSiteDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    painter->save();
    if ((option.state & QStyle::State_MouseOver) && (option.state & QStyle::State_Enabled))
        painter->fillRect(row, ThemeColorsX::themeColors().hover);
    const int middle = row.top() + row.height() / 2;
    int x = row.left() + kSide;
    // While a download runs the checkboxes do not react, and look it.
    const bool enabled = option.state & QStyle::State_Enabled;
    painter->setOpacity(enabled ? 1.0 : disabledOpacity);
    paintCheckbox(painter, QRectF(x, middle - 9, 18, 18), index.data(selectedRole).toBool(),
        enabled ? AppColors::blue : AppColors::grey);
    // Back to full opacity, so only the checkbox is faded.
    painter->setOpacity(1.0);
    x += 18 + 12;
    const QString favicon = index.data(faviconRole).toString();
    if (!favicon.isEmpty()) {
        const QImage icon = FaviconCache::instance().icon(favicon, 16);
        // A null image leaves the place blank for now; the cache's arrived signal makes the model
        // repaint the rows, and the icon is asked for again.
        if (!icon.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(QRectF(x, middle - 8, 16, 16), icon);
        }
    }
    // The icon's 16 × 16 place stays, so that titles line up with or without an icon.
    x += 16 + 10;

    const TextStyle titleStyle = TextStyle().smallSize().mediumWeight().buttonTextColor();
    const TextStyle sizeStyle = TextStyle().smallSize().regularWeight();
    const QString size = index.data(sizeRole).toString();
    const QFontMetrics sizeMetrics(sizeStyle.font());
    // The size is measured before the title is drawn, because its width decides where title and
    // address must end. In a row 400 wide starting at 0, right is 399 - 29 = 370; a size 50 wide
    // gives a textRight of 370 - 50 - 12 = 308, which leaves 223 from x = 85.
    const int sizeWidth = sizeMetrics.horizontalAdvance(size);
    const int right = row.right() - kSide;
    painter->setFont(sizeStyle.font());
    painter->setPen(sizeStyle.resolvedColor());
    painter->drawText(QRect(right - sizeWidth, row.top(), sizeWidth, row.height()), Qt::AlignVCenter, size);

    // Title, a blank and the grey address on one line, cut together with one ellipsis;
    // painted as plain text, never read as markup.
    const int textRight = right - sizeWidth - 12;
    const QFontMetrics titleMetrics(titleStyle.font());
    const QString title = index.data(Qt::DisplayRole).toString() + QLatin1Char(' ');
    // In a very narrow row textRight can lie left of x, so the width is held at 0 or more.
    const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, std::max(0, textRight - x));
    painter->setFont(titleStyle.font());
    painter->setPen(titleStyle.resolvedColor());
    painter->drawText(QRect(x, row.top(), std::max(0, textRight - x), row.height()), Qt::AlignVCenter, shownTitle);
    x += titleMetrics.horizontalAdvance(shownTitle);
    // An unchanged string means the title was not cut, so the address may follow it. After a cut
    // title the ellipsis already ends the line and the address is left out.
    if (shownTitle == title && x < textRight) {
        const QFontMetrics urlMetrics(sizeStyle.font());
        painter->setFont(sizeStyle.font());
        painter->setPen(AppColors::grey);
        painter->drawText(QRect(x, row.top(), textRight - x, row.height()), Qt::AlignVCenter,
            urlMetrics.elidedText(index.data(urlRole).toString(), Qt::ElideRight, textRight - x));
    }
    // Pairs with save() at the top, so font, pen and opacity do not leak into the next row.
    painter->restore();
}

bool DownloadSiteDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &index)
{
    // Acts on the release of the left button, anywhere in the row and not just on the checkbox.
    const bool click
        = event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    const bool key = event->type() == QEvent::KeyPress
        && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space
            || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Select);
    if (!click && !key)
        return false;
    // Goes to the typed model, since toggle() is not part of QAbstractItemModel. The event counts
    // as handled even when toggle() declines it.
    m_model->toggle(index.row());
    return true;
}

SitesListView::SitesListView(QWidget *parent)
    : QListView(parent)
{
}

QSize SitesListView::sizeHint() const
{
    // The hint follows the row count, so 5 rows ask for 5 row heights plus the frame at top and
    // bottom. An empty or missing model still asks for one row.
    const int rows = model() ? model()->rowCount() : 0;
    return QSize(QListView::sizeHint().width(), std::max(rows, 1) * DownloadSiteDelegate::rowHeight + 2 * frameWidth());
}

QSize SitesListView::minimumSizeHint() const
{
    const int rows = model() ? model()->rowCount() : 0;
    // The least height is that of the actual rows, but at least one and at most shortestRows. A
    // short list is thus never squeezed, while a long one may shrink to shortestRows and scroll.
    return QSize(QListView::minimumSizeHint().width(),
        std::clamp(rows, 1, shortestRows) * DownloadSiteDelegate::rowHeight + 2 * frameWidth());
}

DownloadPopupWidget::DownloadPopupWidget(QWidget *parent)
    : DownloadPopupWidget(freshController(), parent)
{
}

DownloadPopupWidget::DownloadPopupWidget(std::unique_ptr<DownloadPopupController> controller, QWidget *parent)
    : QWidget(parent)
    // Every opening starts over: a new list, nothing selected.
    , m_controller(ServiceRegistry::instance().put(std::move(controller)))
{
    // Connected to the controller before the popup's own slots below. Qt calls slots in connection
    // order, so the rows are reset before showState() asks for a new layout.
    m_model = new DownloadSitesModel(m_controller, this);
    m_list = new SitesListView;
    m_list->setAccessibleName(QStringLiteral("Sites to download"));
    m_list->setObjectName(QStringLiteral("sites"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new DownloadSiteDelegate(m_model, m_list));
    CheckListAccessible::install(m_list,
        {.checkedRole = selectedRole,
            .name =
                [](const QModelIndex &index) {
                    // Title and address are joined so that two sites with the same title can still
                    // be told apart by ear.
                    return index.data(Qt::DisplayRole).toString() + QStringLiteral(", ")
                        + index.data(urlRole).toString();
                },
            .buttonLabel = {},
            .pressButton = {}});
    m_list->setUniformItemSizes(true);
    // The ticks are the selection here and live in the site objects; a second selection kept by
    // the view would compete with them.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(DownloadSiteDelegate::rowHeight / 2);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setAutoFillBackground(false);
    // The viewport is a widget of its own, so it has to be told separately not to paint over what
    // lies behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    // As tall as its rows: the dialog frame shortens it to the window, and then it scrolls.
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    m_emptyText = new TextLabelWidget({}, TextStyle().smallSize().regularWeight());
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setContentsMargins(kSide, 0, kSide, 0);
    m_emptyText->setMinimumHeight(DownloadSiteDelegate::rowHeight * 2);

    m_download = new ButtonWidget(QStringLiteral("Download Selected"), [this] {
        // Started, not awaited: it closes the dialog and shows the sites screen when done.
        auto downloading = m_controller->onDownloadTap();
        Q_UNUSED(downloading);
    });
    m_download->setObjectName(QStringLiteral("download"));
    m_download->setBorderless(true);
    m_download->setTextColor(QColor(Qt::white));
    // As wide as its longer label, so the buttons beside it stay put when a download starts.
    m_download->setLabel(QStringLiteral("Downloading..."));
    const int downloadingWidth = m_download->sizeHint().width();
    m_download->setLabel(QStringLiteral("Download Selected"));
    // Both labels are measured and the larger width wins, so the result holds whichever is longer
    // in the current font.
    m_download->setMinimumWidth(std::max(downloadingWidth, m_download->sizeHint().width()));
    m_selectAll = textButton(QStringLiteral("Select all"), [this] { m_controller->selectDeselectAll(true); });
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectNone = textButton(QStringLiteral("Select none"), [this] { m_controller->selectDeselectAll(false); });
    m_selectNone->setObjectName(QStringLiteral("selectNone"));

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 16, 20, 24);
    bottom->setSpacing(4);
    bottom->addWidget(m_download);
    bottom->addWidget(m_selectAll);
    bottom->addWidget(m_selectNone);
    bottom->addStretch(1);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    // The list and the empty text share this column, and showState() keeps just one of them
    // visible.
    column->addWidget(m_list, 1);
    column->addWidget(m_emptyText);
    column->addLayout(bottom);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new PopupWithHeaderWidget(
        QStringLiteral("Download sites from vantle"), [this] { PopupRouteWidget::close(this); }, body));

    // showState() reads everything afresh from the controller, so the signals may arrive in any
    // order or more than once.
    connect(m_controller, &DownloadPopupController::selectionChanged, this, [this] { showState(); });
    connect(m_controller, &DownloadPopupController::isDownloadingChanged, this, [this] { showState(); });
    connect(m_controller, &DownloadPopupController::itemsChanged, this, [this] { showState(); });
    // The empty list's text changes with the end of loading, also when no item arrived.
    connect(m_controller, &DownloadPopupController::loaded, this, [this] { showState(); });
    // The delegate looks up theme colours while painting, so a repaint is all the rows need after
    // a theme change.
    CurrentTheme::follow(m_list, [this] { m_list->viewport()->update(); });
    // The controller may already hold items or a text, so the first state is not left to a signal.
    showState();
}

QSize DownloadPopupWidget::sizeHint() const
{
    // Asks for 520 or more: a minimum of 480 still gives 520, one of 560 gives 560.
    return QSize(std::max(520, minimumSizeHint().width()), QWidget::sizeHint().height());
}

void DownloadPopupWidget::showState()
{
    const bool downloading = m_controller->isDownloading();
    // Needs a selection and no running download. With two sites ticked the button is green and
    // reacts; once the download starts it turns grey and inert, although the ticks remain.
    const bool canDownload = !downloading && m_controller->isAnySelected();
    m_download->setLabel(downloading ? QStringLiteral("Downloading...") : QStringLiteral("Download Selected"));
    m_download->setBackground(canDownload ? AppColors::green : AppColors::grey);
    m_download->setReactive(canDownload);
    m_selectAll->setReactive(!downloading);
    m_selectNone->setReactive(!downloading);
    // No value means no override, so the two buttons return to their default text colour after a
    // download.
    const std::optional<QColor> selectionText = downloading ? std::optional<QColor>(AppColors::grey) : std::nullopt;
    m_selectAll->setTextColor(selectionText);
    m_selectNone->setTextColor(selectionText);

    // The controller decides whether there is a text; a non-empty one replaces the list, an empty
    // one brings it back.
    const QString emptyText = m_controller->emptyListText();
    m_emptyText->setText(emptyText);
    m_emptyText->setVisible(!emptyText.isEmpty());
    m_list->setVisible(emptyText.isEmpty());
    // The list's size hints depend on its row count, and the layout asks for them again only after
    // being told they may have changed.
    m_list->updateGeometry();
}
