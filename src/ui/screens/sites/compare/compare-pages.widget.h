#pragma once

#include "core/compare/file-comparison.model.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class CompareViewWidget;
class FileCompareController;
class FileListWidget;

// The pages of a review dialog: its list, and the compare view of one file in its place.
// "Compare" on a row runs the comparison while the list stays usable (the row shows it is
// busy), then shows the view; "Back" or Escape returns to the list as it was, selection and
// place included. A comparison that fails says why at its row. The dialog keeps the list's
// height for the view; where the window has room, the view is wide enough for side by side.
class ComparePagesWidget : public QWidget {
    Q_OBJECT
public:
    ComparePagesWidget(QWidget *listPage, FileListWidget *list, FileCompareController *compare, bool inConflicts,
        QWidget *parent = nullptr);

    // The comparison's view while it is shown, otherwise null.
    CompareViewWidget *compareView() const { return m_view; }
    QWidget *listPage() const { return m_listPage; }

    void compareRow(int row);
    void showList();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;

private:
    static QCoro::Task<void> runComparison(
        QPointer<ComparePagesWidget> pages, QPointer<FileCompareController> compare, int row);
    void showComparison(FileComparison comparison, int row);

    QWidget *m_listPage;
    FileListWidget *m_list;
    FileCompareController *m_compare;
    bool m_inConflicts;
    CompareViewWidget *m_view = nullptr;
    int m_viewRow = -1;
};
