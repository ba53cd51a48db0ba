#pragma once

#include "core/compare/file-comparison.model.h"
#include "core/sites-manager/site-changes-review.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class UrlLauncherService;

// The "Compare" of each row of a review dialog: whether the review can compare at all, which
// row is being compared, which rows hold the same bytes on both sides, and opening both
// versions of a file with the system's default program. A comparison that fails is told at its
// row until the row is compared again.
class FileCompareController : public QObject {
    Q_OBJECT
public:
    using CompareAction = std::function<QCoro::Task<QList<FileComparison>>(QStringList paths)>;

    FileCompareController(const QList<ReviewEntry> &entries, CompareAction compare, UrlLauncherService *launcher);

    bool canCompare() const { return bool(m_compare); }
    // A comparison is running (one at a time: the dialog shows one compare view).
    bool isBusy() const { return m_comparing >= 0; }
    bool isComparing(int row) const { return m_comparing == row; }
    // Known from the review, or found by a comparison of the row.
    bool isIdentical(int row) const;
    // "Could not compare: " and why, for the row's last comparison when it failed; else empty.
    QString failure(int row) const { return m_failures.value(row); }

    // What differs for the row's path. Throws what the review's compare threw, or when it had
    // nothing for the path.
    QCoro::Task<FileComparison> compare(int row);
    // Each side that exists, handed to the system's default program for its type.
    QCoro::Task<void> openBoth(FileComparison comparison);

Q_SIGNALS:
    // The row's busy, identical or failed state changed.
    void rowChanged(int row);

private:
    void setComparing(int row);
    void setFailure(int row, const QString &failure);

    QStringList m_paths;
    QSet<int> m_identical;
    QHash<int, QString> m_failures;
    int m_comparing = -1;
    CompareAction m_compare;
    UrlLauncherService *m_launcher;
};
