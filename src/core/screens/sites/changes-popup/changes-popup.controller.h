#pragma once

#include "core/screens/sites/compare/file-compare.controller.h"
#include "core/sites-manager/site-changes-review.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class PopupService;
class UrlLauncherService;

// An observable yes/no choice of one dialog row; written, and signalled, only on change.
class RowSelection : public QObject {
    Q_OBJECT
public:
    explicit RowSelection(bool value)
        : m_value(value)
    {
    }
    bool value() const { return m_value; }
    void setValue(bool value)
    {
        if (m_value == value)
            return;
        m_value = value;
        Q_EMIT valueChanged(value);
    }

Q_SIGNALS:
    void valueChanged(bool value);

private:
    bool m_value;
};

// A review entry's time: whole seconds since 1970; missing or out of range is `now`.
QDateTime entryTime(std::optional<qint64> modified, const QDateTime &now);

// One row of the changed-files dialog.
struct ChangedFileModel {
    QString path;
    QString displayPath;
    QDateTime modified;
    bool deletedLocally = false;
    bool deletedOnRemote = false;
    std::shared_ptr<RowSelection> selected = std::make_shared<RowSelection>(true);

    static ChangedFileModel fromEntry(const ReviewEntry &entry, bool isRemote, const QDateTime &now);
};

// The logic of the changed-files dialog over a changes review: the selection of the rows, the
// header's state and counts, and the review's two actions with the discard confirmation. The
// dialog's view sits on it.
class ChangesPopupController : public QObject {
    Q_OBJECT
public:
    using PathsAction = SiteChangesReview::PathsAction;

    ChangesPopupController(SiteChangesReview review, PopupService *popup, UrlLauncherService *launcher = nullptr,
        QDateTime now = QDateTime::currentDateTime());

    const SiteModel &site() const { return m_review.site; }
    bool isRemote() const { return m_review.isRemote(); }
    const QList<ChangedFileModel> &files() const { return m_files; }
    // The rows' "Compare", in the order of files().
    FileCompareController *compare() const { return m_compare.get(); }
    bool allSelected() const { return m_allSelected; }
    int selectedCount() const;
    // "Changed Files (2 of 3 selected)".
    QString headerText() const;

    void updateAllSelectedState();
    void toggleAllFiles(bool value);
    QStringList selectedFilePaths() const;
    QCoro::Task<void> performAction();
    QCoro::Task<void> performDiscardAction();
    // The confirmation's message for the selected rows.
    QString discardMessage() const;

Q_SIGNALS:
    void allSelectedChanged(bool value);
    // Any row's choice changed.
    void selectionChanged();

private:
    void setAllSelected(bool value);

    SiteChangesReview m_review;
    PopupService *m_popup;
    QList<ChangedFileModel> m_files;
    std::unique_ptr<FileCompareController> m_compare;
    bool m_allSelected = true;
};
