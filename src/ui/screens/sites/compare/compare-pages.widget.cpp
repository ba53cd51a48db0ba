#include "ui/screens/sites/compare/compare-pages.widget.h"

#include "core/errors/app-exception.h"
#include "core/screens/sites/compare/file-compare.controller.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/compare/compare-view.widget.h"
#include "ui/theme/app-colors.h"

#include <QVBoxLayout>

ComparePagesWidget::ComparePagesWidget(
    QWidget *listPage, FileListWidget *list, FileCompareController *compare, bool inConflicts, QWidget *parent)
    : QWidget(parent)
    , m_listPage(listPage)
    , m_list(list)
    , m_compare(compare)
    , m_inConflicts(inConflicts)
{
    m_error = new TextLabelWidget({}, TextStyle().extraSmallText().mediumWeight().warningColor());
    m_error->setObjectName(QStringLiteral("compareError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(24, 16, 24, 0);
    m_error->hide();

    // The pages are shown one at a time; a hidden page takes no room, so the dialog is the
    // size of the page it shows.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_error);
    column->addWidget(m_listPage, 1);

    m_list->setCompareEnabled(m_compare->canCompare());
    connect(m_list, &FileListWidget::compareRequested, this, &ComparePagesWidget::compareRow);
}

void ComparePagesWidget::compareRow(int row)
{
    if (!m_compare->canCompare() || m_compare->isBusy())
        return;
    m_error->hide();
    // Started, not awaited: the window stays usable while the service's version is fetched.
    auto comparing = runComparison(this, m_compare, row);
    Q_UNUSED(comparing);
}

QCoro::Task<void> ComparePagesWidget::runComparison(
    QPointer<ComparePagesWidget> pages, QPointer<FileCompareController> compare, int row)
{
    if (!compare)
        co_return;
    QString failure;
    try {
        auto comparing = compare->compare(row);
        FileComparison comparison = co_await std::move(comparing);
        if (pages)
            pages->showComparison(std::move(comparison), row);
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (pages)
        pages->showError(failure);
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
    m_error->hide();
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

void ComparePagesWidget::showError(const QString &text)
{
    m_error->setText(QStringLiteral("Could not compare: ") + text);
    m_error->show();
    updateGeometry();
}

QSize ComparePagesWidget::sizeHint() const
{
    return m_view ? m_view->sizeHint() : QWidget::sizeHint();
}

QSize ComparePagesWidget::minimumSizeHint() const
{
    return m_view ? QSize(280, 240) : QWidget::minimumSizeHint();
}
