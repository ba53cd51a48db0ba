#pragma once

#include "core/files/ignore-file.service.h"
#include "core/files/ignore-matcher.h"
#include "core/watch/folder-watcher.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>

class QSocketNotifier;

// Linux: one inotify instance per website folder, read from the event loop when it has
// something to say (no thread, no polling). inotify watches single folders, so every folder of
// the tree gets its own watch, folders that appear are added as they appear, and a folder
// renamed within the tree is watched again under its new name. A link is followed only to a
// folder inside the website's own (a link to /usr would take thousands of watches); what changes
// behind one that leads out is found by the periodic check. A lost event queue, or a change
// of the root's ignore files, starts the watch afresh and reports a change.
class InotifyFolderWatcher : public FolderWatcher {
public:
    InotifyFolderWatcher(QString root, Options options, QObject *parent = nullptr);
    ~InotifyFolderWatcher() override;

    void start() override;
    State state() const override { return m_state; }
    QString root() const override { return m_root; }

    // How many folders are watched now (for the tests).
    int watchedFolders() const { return int(m_folders.size()); }

private:
    enum class Added { ok, alreadyWatched, limitReached, rootMissing };

    void readEvents();
    // Watches relativeFolder ("" for the root) and every folder below it the listing enters.
    Added watchTree(const QString &relativeFolder);
    Added watchOne(const QString &relativeFolder);
    // Whether the link at path leads to the root or a folder inside it.
    bool leadsInside(const QByteArray &path) const;
    void forgetTree(const QString &relativeFolder);
    void restart();
    void stop(State state);
    void dropNotifier();
    void setState(State state);
    QByteArray nativePath(const QString &relativePath) const;

    QString m_root;
    QByteArray m_realRoot; // the root with its links resolved
    Options m_options;
    State m_state = State::starting;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_folders; // watch descriptor → folder relative to the root
    IgnoreFileService m_ignoreFiles;
    std::unique_ptr<IgnoreMatcher> m_ignore;
};
