/*
 * Lays out fixed-height rows in a scroll area and keeps widgets only for those near the view.
 * setSites stores the list and rebuilds the map from id to index; layoutRows then creates, places
 * and refreshes rows from the scroll bar's value. Widgets are keyed by site id, so a site that
 * changes position while in view keeps its widget. Scrolling, resizing and dragging lead back to
 * layoutRows. During a drag, m_dragRow is exempt from content updates, and the drop becomes a
 * reorder call on the controller.
 */
#include "ui/screens/sites/sites-list.widget.h"

#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/screens/sites/site-row.widget.h"
#include "ui/theme/direction-colors.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
constexpr int rowHeight = SiteRowWidget::rowHeight;
}

SitesListWidget::SitesListWidget(SitesController *controller, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_controller(controller)
    , m_dropLine(new QWidget)
{
    setObjectName(QStringLiteral("sitesList"));
    setAccessibleName(QStringLiteral("Sites"));
    DescribedWidgetAccessible::describe(this, QAccessible::List);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight / 3);
    m_dropLine->setParent(viewport());
    m_dropLine->setObjectName(QStringLiteral("dropLine"));
    // A plain child widget paints no background by itself; with this it fills itself with the
    // palette's Window colour, set below.
    m_dropLine->setAutoFillBackground(true);
    QPalette palette = m_dropLine->palette();
    palette.setColor(QPalette::Window, AppColors::blue);
    m_dropLine->setPalette(palette);
    m_dropLine->hide();
}

int SitesListWidget::indexOf(qint64 id) const
{
    return m_indexById.value(id, -1);
}

void SitesListWidget::setSites(const QList<SiteModel> &sites)
{
    m_sites = sites;
    m_indexById.clear();
    m_indexById.reserve(sites.size());
    for (int i = 0; i < sites.size(); ++i)
        m_indexById.insert(sites[i].id(), i);
    // Rows of sites that left the list go at once.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!m_indexById.contains(it.key())) {
            discard(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // A shorter list can pull the scroll value down, and layoutRows reads that value, so the range
    // comes first.
    updateScrollRange();
    layoutRows();
}

void SitesListWidget::refreshRow(qint64 id)
{
    const int index = indexOf(id);
    SiteRowWidget *row = m_rows.value(id);
    if (index < 0 || !row)
        return;
    applyRow(row, index);
    // The row above draws the divider it shares with this one.
    if (index > 0)
        if (SiteRowWidget *above = m_rows.value(m_sites[index - 1].id()))
            applyRow(above, index - 1);
}

void SitesListWidget::refreshAll()
{
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        applyRow(it.value(), indexOf(it.key()));
}

// A handle shows on the hovered or dragged row, and on none while a site is selected, matching the
// refusal in startDrag.
void SitesListWidget::refreshHandles()
{
    const bool anySelected = m_controller->manager()->state().selectedSite().has_value();
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        const int index = indexOf(it.key());
        it.value()->setHandleShown(!anySelected && (m_hoveredIndex == index || m_dragIndex == index));
    }
}

void SitesListWidget::setHoveredRow(int index)
{
    if (m_hoveredIndex == index)
        return;
    m_hoveredIndex = index;
    refreshHandles();
}

void SitesListWidget::refreshTimes()
{
    for (SiteRowWidget *row : std::as_const(m_rows))
        row->refreshTime();
}

QList<SiteRowWidget *> SitesListWidget::builtRows() const
{
    QList<SiteRowWidget *> rows = m_rows.values();
    std::sort(rows.begin(), rows.end(), [](SiteRowWidget *a, SiteRowWidget *b) { return a->index() < b->index(); });
    return rows;
}

SiteRowWidget *SitesListWidget::rowAt(int index)
{
    if (index < 0 || index >= m_sites.size())
        return nullptr;
    // Scrolls no further than needed. With rows of 60 in a viewport of 300 at value 0, index 7
    // starts at 420 and the value becomes 420 + 60 - 300 = 180.
    const int top = index * rowHeight;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + rowHeight > bar->value() + viewport()->height())
        bar->setValue(top + rowHeight - viewport()->height());
    // An unchanged scroll value triggers no layout, so it is asked for here.
    layoutRows();
    return m_rows.value(m_sites[index].id());
}

void SitesListWidget::applyRow(SiteRowWidget *row, int index)
{
    // The dragged row keeps its content until it is dropped: its handle holds the pointer.
    if (index < 0 || (m_dragRow && row == m_dragRow))
        return;
    const SiteModel &site = m_sites[index];
    row->setState(SiteRowModel::of(*m_controller, site, index));
    // This row draws the divider to the next one: it takes the next site's direction colour when
    // that site is selected, and the accent stays unset otherwise, also for the last row.
    std::optional<QColor> belowAccent;
    if (index + 1 < m_sites.size() && m_controller->isItemSelected(m_sites[index + 1]))
        belowAccent = AppColors::direction(m_controller->showsDownloadAccent(m_sites[index + 1]));
    row->setDividers(index == 0, belowAccent);
    const bool anySelected = m_controller->manager()->state().selectedSite().has_value();
    row->setHandleShown(!anySelected && (m_hoveredIndex == index || m_dragIndex == index));
}

// Leaves the map alone, so callers erase the entry themselves. The row is hidden at once because
// deleteLater waits for the event loop.
void SitesListWidget::discard(SiteRowWidget *row)
{
    if (row == m_dragRow)
        return;
    // Later: the row may be in the middle of handling the click that removed it.
    row->hide();
    row->deleteLater();
}

void SitesListWidget::updateScrollRange()
{
    const int total = int(m_sites.size()) * rowHeight;
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void SitesListWidget::layoutRows()
{
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    const int count = int(m_sites.size());
    // With rows of 60, a value of 150 and a height of 300, the view touches rows 2 to 7, widened
    // by overscan to 0 to 9. An empty list gives last = -1, so no row is wanted.
    const int first = std::max(0, top / rowHeight - overscan);
    const int last = std::min(count - 1, (top + height) / rowHeight + overscan);

    QSet<qint64> wanted;
    for (int i = first; i <= last; ++i)
        wanted.insert(m_sites[i].id());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!wanted.contains(it.key()) && it.value() != m_dragRow) {
            discard(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        const qint64 id = m_sites[i].id();
        SiteRowWidget *row = m_rows.value(id);
        const bool fresh = !row;
        if (fresh) {
            row = new SiteRowWidget(m_controller, viewport());
            row->onDragStart = [this](SiteRowWidget *dragged, QPoint global) { startDrag(dragged, global); };
            row->onDragMove = [this](QPoint global) { moveDrag(global); };
            row->onDragEnd = [this] { endDrag(); };
            // Leaving clears the hover only if this row still holds it, so a leave that arrives
            // after the next row's enter does not wipe the new index.
            row->onHover = [this](SiteRowWidget *hovered, bool entered) {
                if (entered)
                    setHoveredRow(hovered->index());
                else if (m_hoveredIndex == hovered->index())
                    setHoveredRow(-1);
            };
            m_rows.insert(id, row);
        }
        row->setGeometry(0, i * rowHeight - top, width, rowHeight);
        applyRow(row, i);
        if (fresh)
            row->show();
    }
    if (m_dragRow) {
        const int index = indexOf(m_dragRow->siteId());
        // The dragged row sits at its old place plus the drag distance, above its siblings; the
        // drop line is raised after it and so lies on top.
        m_dragRow->setGeometry(0, index * rowHeight - top + m_dragDy, width, rowHeight);
        m_dragRow->raise();
        if (m_dropSlot >= 0) {
            m_dropLine->setGeometry(0, m_dropSlot * rowHeight - top - 1, width, 2);
            m_dropLine->show();
            m_dropLine->raise();
        }
    } else {
        m_dropLine->hide();
    }
}

void SitesListWidget::scrollContentsBy(int, int)
{
    layoutRows();
}

void SitesListWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutRows();
}

void SitesListWidget::paintEvent(QPaintEvent *)
{
    // The rows draw themselves; the list has no background of its own.
}

// ---- dragging ----

void SitesListWidget::startDrag(SiteRowWidget *row, QPoint globalPos)
{
    if (m_controller->manager()->state().selectedSite())
        return;
    m_dragRow = row;
    m_dragIndex = row->index();
    m_dragStartY = viewport()->mapFromGlobal(globalPos).y();
    m_dragStartScroll = verticalScrollBar()->value();
    m_dragDy = 0;
    m_dropSlot = m_dragIndex;
    refreshHandles();
}

void SitesListWidget::moveDrag(QPoint globalPos)
{
    if (!m_dragRow)
        return;
    const int y = viewport()->mapFromGlobal(globalPos).y();
    // Near an edge the list scrolls along with the pointer.
    QScrollBar *bar = verticalScrollBar();
    if (y < rowHeight / 3)
        bar->setValue(bar->value() - rowHeight / 3);
    else if (y > viewport()->height() - rowHeight / 3)
        bar->setValue(bar->value() + rowHeight / 3);
    // The bar is read after the scrolling because it limits its value at the ends. A pointer that
    // went from 100 to 130 while the list scrolled by 20 has moved the row by 50.
    m_dragDy = y - m_dragStartY + (bar->value() - m_dragStartScroll);
    // The slot nearest to the dragged row's middle.
    const double middle = m_dragIndex * rowHeight + rowHeight / 2.0 + m_dragDy;
    // Slots count the gaps between rows, from 0 above the first to size() below the last. With
    // rows of 60, index 2 dragged down by 70 has its middle at 220; 220 / 60 + 0.5 = 4.17 gives
    // slot 4.
    m_dropSlot = std::clamp(int(std::floor(middle / rowHeight + 0.5)), 0, int(m_sites.size()));
    layoutRows();
}

void SitesListWidget::endDrag()
{
    if (!m_dragRow)
        return;
    // The drag state is copied and cleared before the reorder, so that a layout it causes treats
    // this row like the others.
    const int from = m_dragIndex;
    const int to = m_dropSlot;
    m_dragRow = nullptr;
    m_dragIndex = -1;
    m_dragDy = 0;
    m_dropSlot = -1;
    // The slot counts with the row still in place, so both from and from + 1 leave it where it is.
    // From 2 to slot 5 ends at index 4, from 5 to slot 2 at index 2.
    if (to >= 0 && to != from && to != from + 1) {
        // The pointer stays on the row it dropped, now at its new place.
        m_hoveredIndex = std::clamp(from < to ? to - 1 : to, 0, int(m_sites.size()) - 1);
        // Started, not awaited: the new order shows at once, storing it follows.
        auto reordering = m_controller->reorder(from, to);
        Q_UNUSED(reordering);
    }
    // Also runs when nothing moved: the row snaps back, takes up the updates it skipped, and the
    // line disappears.
    refreshHandles();
    layoutRows();
}
