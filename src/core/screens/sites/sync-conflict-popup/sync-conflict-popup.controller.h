#pragma once

#include "core/screens/sites/changes-popup/changes-popup.controller.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class NavigationService;
class UrlLauncherService;

// One row of the sync-conflict dialog; not chosen until the user picks it.
struct ConflictModel {
    QString path;
    QDateTime modified;
    std::shared_ptr<RowSelection> selected = std::make_shared<RowSelection>(false);

    static ConflictModel fromEntry(const ReviewEntry &entry, const QDateTime &now);
};

// The logic of the sync-conflict dialog over a conflict review: which files the user picked and
// the review's two ways out, each after closing the dialog.
class SyncConflictPopupController : public QObject {
    Q_OBJECT
public:
    using PathsAction = SiteChangesReview::PathsAction;

    SyncConflictPopupController(SiteChangesReview review, NavigationService *navigation,
        UrlLauncherService *launcher = nullptr, QDateTime now = QDateTime::currentDateTime());

    const SiteModel &site() const { return m_review.site; }
    const QList<ConflictModel> &conflicts() const { return m_conflicts; }
    // The rows' "Compare", in the order of conflicts().
    FileCompareController *compare() const { return m_compare.get(); }
    bool isAnySelected() const;
    QStringList selectedFiles() const;
    // A click on a row inverts its choice.
    void toggle(int row);
    QCoro::Task<void> downloadRemoteVersion();
    QCoro::Task<void> keepLocalVersion();

Q_SIGNALS:
    void selectionChanged();

private:
    QCoro::Task<void> closeAndRun(PathsAction action);

    SiteChangesReview m_review;
    NavigationService *m_navigation;
    QList<ConflictModel> m_conflicts;
    std::unique_ptr<FileCompareController> m_compare;
};
