#pragma once

#include "core/watch/folder-watcher.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class QSocketNotifier;
class QThread;

// Linux: one inotify instance per website folder, read from the event loop when it has
// something to say (no thread, no polling). inotify watches single folders, so every folder of
// the tree gets its own watch, folders that appear are added as they appear, and a folder
// renamed within the tree is watched again under its new name. A link is followed only to a
// folder inside the website's own (a link to /usr would take thousands of watches); what changes
// behind one that leads out is found by the periodic check. A lost event queue, or a change
// of the root's ignore files, starts the watch afresh and reports a change.
//
// The walk that adds the first watches reads every folder of the website, so it runs on a
// worker thread: the watcher is `starting` until it is done (the periodic check lists the
// website meanwhile) and reads no event before then.
class InotifyFolderWatcher : public FolderWatcher {
public:
    InotifyFolderWatcher(QString root, Options options, QObject *parent = nullptr);
    ~InotifyFolderWatcher() override;

    void start() override;
    State state() const override { return m_state; }
    QString root() const override { return m_root; }

    // How many folders are watched now (for the tests).
    int watchedFolders() const;
    // The thread the latest first walk ran on (for the tests).
    QThread *scanThread() const { return m_scanThread; }

    // The inotify instance and what it watches; defined with the watcher.
    struct Tree;

private:
    QCoro::Task<void> scan();
    void readEvents();
    void reachedLimit(int watchedFolders);
    void stop(State state);
    void dropNotifier();
    void setState(State state);

    QString m_root;
    Options m_options;
    State m_state = State::starting;
    std::shared_ptr<Tree> m_tree; // shared with the walk while it runs
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_scans = 0; // a walk that finds a newer one started, or the watcher gone, is dropped
    QThread *m_scanThread = nullptr;
};
