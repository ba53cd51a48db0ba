#pragma once

#include "core/models/site.model.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

class SiteRowWidget;
class SitesController;

// The rows of the sites screen, built lazily: only the rows in view (and two on each side)
// exist as widgets; scrolling moves them and builds the ones that come into view. A row is
// dragged by its handle: it follows the pointer, a line shows where it will land, and on
// release the controller reorders the list.
class SitesListWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int overscan = 2;

    explicit SitesListWidget(SitesController *controller, QWidget *parent = nullptr);

    // A new list from the sites manager: rows whose site is unchanged stay as they are.
    void setSites(const QList<SiteModel> &sites);
    const QList<SiteModel> &sites() const { return m_sites; }
    // Re-reads one site's state (a flag, count, upload or selected action changed).
    void refreshRow(qint64 id);
    // Re-reads every built row (the selection changed).
    void refreshAll();
    // Shows or hides the drag handles by the rule (hover, drag, no selection).
    void refreshHandles();
    // Rebuilds the "5 minutes ago" texts.
    void refreshTimes();

    // The row of the site at `index`, scrolled into view first (tests and the screen).
    SiteRowWidget *rowAt(int index);
    // The built row of this site, if it is built.
    SiteRowWidget *builtRow(qint64 id) const { return m_rows.value(id); }
    QList<SiteRowWidget *> builtRows() const;
    int draggingRow() const { return m_dragIndex; }
    // The row under the pointer, -1 when none.
    int hoveredRow() const { return m_hoveredIndex; }
    void setHoveredRow(int index);
    // Where a dragged row would land now (the new index before removal), -1 when none.
    int dropSlot() const { return m_dropSlot; }

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutRows();
    void updateScrollRange();
    void applyRow(SiteRowWidget *row, int index);
    void discard(SiteRowWidget *row);
    void startDrag(SiteRowWidget *row, QPoint globalPos);
    void moveDrag(QPoint globalPos);
    void endDrag();
    int indexOf(qint64 id) const;

    SitesController *m_controller;
    QList<SiteModel> m_sites;
    QHash<qint64, int> m_indexById;
    QHash<qint64, SiteRowWidget *> m_rows;

    QPointer<SiteRowWidget> m_dragRow;
    int m_dragIndex = -1;
    int m_hoveredIndex = -1;
    int m_dragStartY = 0;
    int m_dragStartScroll = 0;
    int m_dragDy = 0;
    int m_dropSlot = -1;
    QWidget *m_dropLine;
};
