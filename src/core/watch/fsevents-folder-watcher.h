#pragma once

#include "core/files/ignore-file.service.h"
#include "core/watch/folder-watcher.h"

#include <QStringList>

// macOS: one FSEvents stream per website folder. FSEvents watches a whole tree with one stream
// and has no watch limit; it reports paths, which are filtered against the website's ignore
// rules here. A stream that dropped events (its own or the kernel's) asks for a full listing,
// and a root that was moved or removed makes the watcher lost.
class FsEventsFolderWatcher : public FolderWatcher {
public:
    FsEventsFolderWatcher(QString root, Options options, QObject *parent = nullptr);
    ~FsEventsFolderWatcher() override;

    void start() override;
    State state() const override { return m_state; }
    QString root() const override { return m_root; }

    // Called on the watcher's thread with the stream's paths and flags.
    void handle(const QStringList &paths, const QList<unsigned> &flags);

private:
    void stopStream();
    void setState(State state);
    bool isRelevant(const QString &path) const;

    QString m_root;
    Options m_options;
    State m_state = State::starting;
    void *m_stream = nullptr; // FSEventStreamRef
    void *m_queue = nullptr; // dispatch_queue_t
    IgnoreFileService m_ignoreFiles;
    QStringList m_patterns;
};
