/*
 * Watches a website folder through one FSEvents stream and turns its batches into changed and
 * stateChanged signals. The stream calls back on its own dispatch queue, where the events are
 * copied and queued to the watcher's thread; handle then filters them there. Stream, state and
 * ignore patterns are thus used on that one thread and need no lock. start replaces a running
 * stream, and stopStream ends it on restart, on loss of the root and on destruction.
 */
#include "core/watch/fsevents-folder-watcher.h"

#include "core/files/part-file.h"
#include "core/logging/app-logger.h"

#include <CoreServices/CoreServices.h>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <dispatch/dispatch.h>

namespace {

// How long FSEvents gathers events before it hands them over; the website's own quiet period
// follows.
constexpr CFTimeInterval kLatencySeconds = 0.05;

// Runs on the stream's dispatch queue: the paths are copied and handed to the watcher's thread.
void onStreamEvents(ConstFSEventStreamRef, void *info, size_t count, void *paths, const FSEventStreamEventFlags flags[],
    const FSEventStreamEventId[])
{
    auto *guard = static_cast<QPointer<FsEventsFolderWatcher> *>(info);
    QStringList changed;
    QList<unsigned> changedFlags;
    auto *names = static_cast<char **>(paths);
    // The path strings belong to FSEvents and are valid only during this callback, hence the deep
    // copies. Both lists share one index, which handle relies on.
    for (size_t i = 0; i < count; ++i) {
        changed << QString::fromUtf8(names[i]);
        changedFlags << unsigned(flags[i]);
    }
    QPointer<FsEventsFolderWatcher> watcher = *guard;
    if (!watcher)
        return;
    QMetaObject::invokeMethod(
        watcher.data(),
        [watcher, changed, changedFlags] {
            // The watcher can be gone by the time the queued call runs, so the pointer is tested
            // again.
            if (watcher)
                watcher->handle(changed, changedFlags);
        },
        Qt::QueuedConnection);
}

} // namespace

// cleanPath drops a trailing slash, so "/site/" becomes "/site"; the comparisons that append a
// slash to m_root depend on that.
FsEventsFolderWatcher::FsEventsFolderWatcher(QString root, Options options, QObject *parent)
    : FolderWatcher(parent)
    , m_root(QDir::cleanPath(std::move(root)))
    , m_options(options)
{
}

FsEventsFolderWatcher::~FsEventsFolderWatcher()
{
    stopStream();
}

void FsEventsFolderWatcher::start()
{
    stopStream();
    if (!QFileInfo(m_root).isDir()) {
        setState(State::lost);
        return;
    }
    // Read before the stream starts, so the first events already meet the current rules.
    m_patterns = m_ignoreFiles.readIgnorePatternsNow(m_root);
    // The guard lives on the heap because the stream's context holds it beyond this function; the
    // release callback deletes it with the stream.
    auto *guard = new QPointer<FsEventsFolderWatcher>(this);
    FSEventStreamContext context {};
    context.info = guard;
    context.release = [](const void *info) { delete static_cast<const QPointer<FsEventsFolderWatcher> *>(info); };
    const QByteArray rootUtf8 = m_root.toUtf8();
    CFStringRef path = CFStringCreateWithCString(nullptr, rootUtf8.constData(), kCFStringEncodingUTF8);
    CFArrayRef paths = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&path), 1, &kCFTypeArrayCallBacks);
    // File events name the single files that changed, WatchRoot reports the root itself being
    // moved or removed, and NoDefer delivers the first event after a quiet time without waiting
    // for the latency.
    FSEventStreamRef stream
        = FSEventStreamCreate(nullptr, &onStreamEvents, &context, paths, kFSEventStreamEventIdSinceNow, kLatencySeconds,
            kFSEventStreamCreateFlagFileEvents | kFSEventStreamCreateFlagWatchRoot | kFSEventStreamCreateFlagNoDefer);
    CFRelease(paths);
    CFRelease(path);
    if (!stream) {
        AppLogger::log(
            QStringLiteral("FolderWatcher: no event stream, the periodic check takes over"), {{"folder", m_root}});
        setState(State::limitReached);
        return;
    }
    // A serial queue runs the callbacks one at a time, so batches reach the watcher in order.
    dispatch_queue_t queue = dispatch_queue_create("com.vantle.Sync.folder-watcher", DISPATCH_QUEUE_SERIAL);
    FSEventStreamSetDispatchQueue(stream, queue);
    if (!FSEventStreamStart(stream)) {
        // A stream that never started is not stopped, only invalidated and released. m_stream is
        // still null, so stopStream will not touch it again.
        FSEventStreamInvalidate(stream);
        FSEventStreamRelease(stream);
        dispatch_release(queue);
        setState(State::limitReached);
        return;
    }
    m_stream = stream;
    m_queue = queue;
    setState(State::watching);
}

void FsEventsFolderWatcher::stopStream()
{
    if (!m_stream)
        return;
    auto stream = static_cast<FSEventStreamRef>(m_stream);
    // FSEvents needs this order: stop, then invalidate to detach the stream from its queue, then
    // release.
    FSEventStreamStop(stream);
    FSEventStreamInvalidate(stream);
    FSEventStreamRelease(stream); // releases the context's guard
    dispatch_release(static_cast<dispatch_queue_t>(m_queue));
    m_stream = nullptr;
    m_queue = nullptr;
}

void FsEventsFolderWatcher::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

bool FsEventsFolderWatcher::isRelevant(const QString &path) const
{
    // The slash keeps out neighbours that share the prefix: with the root "/site", "/site-old/a"
    // is rejected, while "/site/css/a.css" gives "css/a.css" below.
    if (path != m_root && !path.startsWith(m_root + QLatin1Char('/')))
        return false;
    const QString relative = path.mid(m_root.size() + 1);
    if (relative.isEmpty())
        return true;
    // Each segment is tested, so that files inside one of our temporary folders are left out as
    // well.
    for (const QStringView segment : QStringView(relative).split(QLatin1Char('/')))
        if (TemporaryNames::isOurs(segment))
            return false;
    return !m_ignoreFiles.isIgnored(relative, m_patterns);
}

// A whole batch leads to at most one changed signal, however many paths it holds.
void FsEventsFolderWatcher::handle(const QStringList &paths, const QList<unsigned> &flags)
{
    bool relevant = false;
    bool rulesChanged = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const unsigned flag = flags[i];
        if (flag & kFSEventStreamEventFlagRootChanged) {
            // The rest of the batch no longer matters once the root is gone. The stream is stopped
            // before the signals, so slots already find the watcher in its final condition.
            stopStream();
            setState(State::lost);
            Q_EMIT changed();
            return;
        }
        // Events were dropped, or FSEvents could not tell which paths below changed.
        if (flag
            & (kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped
                | kFSEventStreamEventFlagKernelDropped)) {
            relevant = true;
            continue;
        }
        const QString path = QDir::cleanPath(paths[i]);
        // Only the ignore files directly in the root count as rules; one in a subfolder is treated
        // like any other path.
        if (path == m_root + QStringLiteral("/.gitignore") || path == m_root + QStringLiteral("/.vantleignore")) {
            rulesChanged = true;
            continue;
        }
        if (isRelevant(path))
            relevant = true;
    }
    // Read once after the loop, however often the files were named. Paths judged by the old rules
    // in this batch do no harm, as changed is emitted anyway.
    if (rulesChanged)
        m_patterns = m_ignoreFiles.readIgnorePatternsNow(m_root);
    if (relevant || rulesChanged)
        Q_EMIT changed();
}
