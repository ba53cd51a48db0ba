#include "ui/screens/sites/compare/compare-pages.widget.h"

#include "core/screens/sites/compare/file-compare.controller.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/compare/compare-view.widget.h"

#include <QVBoxLayout>
#include <algorithm>

ComparePagesWidget::ComparePagesWidget(
    QWidget *listPage, FileListWidget *list, FileCompareController *compare, bool inConflicts, QWidget *parent)
    : QWidget(parent)
    , m_listPage(listPage)
    , m_list(list)
    , m_compare(compare)
    , m_inConflicts(inConflicts)
{
    // The pages are shown one at a time, in the size sizeHint() tells.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_listPage, 1);

    m_list->setCompareEnabled(m_compare->canCompare());
    connect(m_list, &FileListWidget::compareRequested, this, &ComparePagesWidget::compareRow);
}

void ComparePagesWidget::compareRow(int row)
{
    if (!m_compare->canCompare() || m_compare->isBusy())
        return;
    // Started, not awaited: the window stays usable while the service's version is fetched.
    auto comparing = runComparison(this, m_compare, row);
    Q_UNUSED(comparing);
}

QCoro::Task<void> ComparePagesWidget::runComparison(
    QPointer<ComparePagesWidget> pages, QPointer<FileCompareController> compare, int row)
{
    if (!compare)
        co_return;
    try {
        auto comparing = compare->compare(row);
        FileComparison comparison = co_await std::move(comparing);
        if (pages)
            pages->showComparison(std::move(comparison), row);
    } catch (const std::exception &) {
        // The controller keeps why, and the row shows it.
    }
}

void ComparePagesWidget::showComparison(FileComparison comparison, int row)
{
    if (m_view)
        m_view->deleteLater();
    m_view = new CompareViewWidget(std::move(comparison), m_inConflicts);
    m_viewRow = row;
    connect(m_view, &CompareViewWidget::backRequested, this, &ComparePagesWidget::showList);
    connect(m_view, &CompareViewWidget::openBothRequested, this, [this](FileComparison shown) {
        // Started, not awaited: the system opens the files in programs of their own.
        auto opening = m_compare->openBoth(std::move(shown));
        Q_UNUSED(opening);
    });
    m_listPage->hide();
    layout()->addWidget(m_view);
    m_view->show();
    updateGeometry();
}

void ComparePagesWidget::showList()
{
    if (!m_view)
        return;
    m_view->hide();
    m_view->deleteLater();
    m_view = nullptr;
    m_listPage->show();
    updateGeometry();
    // The keyboard returns to the "Compare" it left from.
    m_list->focusCompare(m_viewRow);
}

QSize ComparePagesWidget::sizeHint() const
{
    // The list's size, so the dialog does not jump when the view replaces it; only wider, for
    // side by side, where the window leaves the room.
    const QSize list = m_listPage->sizeHint();
    return m_view ? QSize(std::max(list.width(), m_view->sizeHint().width()), list.height()) : list;
}

QSize ComparePagesWidget::minimumSizeHint() const
{
    return m_listPage->minimumSizeHint();
}

bool ComparePagesWidget::hasHeightForWidth() const
{
    // The view's wrapped captions and notes would otherwise size the dialog to their own height.
    return !m_view && QWidget::hasHeightForWidth();
}
