#include "core/watch/inotify-folder-watcher.h"

#include "core/files/ignore-file.service.h"
#include "core/files/ignore-matcher.h"
#include "core/files/part-file.h"
#include "core/logging/app-logger.h"
#include "core/threads/background-work.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// What a listing can see change: contents written, names added, removed or moved. Attribute
// changes alone (a chmod, a touch) change no hash.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool isRootIgnoreFile(const QString &folder, QByteArrayView name)
{
    return folder.isEmpty() && (name == ".gitignore" || name == ".vantleignore");
}

bool isOurTemporary(QByteArrayView name)
{
    return name.contains(".vantle-") && TemporaryNames::isOurs(QString::fromLocal8Bit(name));
}

} // namespace

// Everything a walk needs, owned together, so that the first walk can run on a worker thread
// and the watcher can go away meanwhile: the walk then ends with its own instance, whose
// closing frees its watches. Used by one thread at a time.
struct InotifyFolderWatcher::Tree {
    enum class Added { ok, alreadyWatched, limitReached, rootMissing, noInstance };

    Tree(QString root, int watchLimit)
        : root(std::move(root))
        , watchLimit(watchLimit)
    {
    }
    ~Tree()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    // Makes the instance, reads the ignore rules and watches the whole tree.
    Added open();
    // Watches relativeFolder ("" for the root) and every folder below it the listing enters.
    Added watchTree(const QString &relativeFolder);
    Added watchOne(const QString &relativeFolder);
    // Whether the link at path leads to the root or a folder inside it.
    bool leadsInside(const QByteArray &path) const;
    void forgetTree(const QString &relativeFolder);
    QByteArray nativePath(const QString &relativePath) const;

    const QString root;
    const int watchLimit;
    int fd = -1;
    QByteArray realRoot; // the root with its links resolved
    IgnoreFileService ignoreFiles;
    std::unique_ptr<IgnoreMatcher> ignore;
    QHash<int, QString> folders; // watch descriptor → folder relative to the root
};

using Added = InotifyFolderWatcher::Tree::Added;

QByteArray InotifyFolderWatcher::Tree::nativePath(const QString &relativePath) const
{
    return QFile::encodeName(relativePath.isEmpty() ? root : root + QLatin1Char('/') + relativePath);
}

Added InotifyFolderWatcher::Tree::open()
{
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return Added::noInstance;
    ignore = std::make_unique<IgnoreMatcher>(ignoreFiles.readIgnorePatternsNow(root), ignoreFiles);
    char *resolved = ::realpath(nativePath(QString()).constData(), nullptr);
    realRoot = resolved ? QByteArray(resolved) : nativePath(QString());
    std::free(resolved);
    return watchTree(QString());
}

Added InotifyFolderWatcher::Tree::watchOne(const QString &relativeFolder)
{
    if (watchLimit > 0 && folders.size() >= watchLimit) {
        errno = ENOSPC;
    } else {
        const int wd = ::inotify_add_watch(fd, nativePath(relativeFolder).constData(), kFolderMask);
        // The same folder reached again through a link keeps the name it is watched under.
        if (wd >= 0 && folders.contains(wd))
            return Added::alreadyWatched;
        if (wd >= 0) {
            folders.insert(wd, relativeFolder);
            return Added::ok;
        }
    }
    if (errno == ENOSPC)
        return Added::limitReached;
    // A folder that went away meanwhile, or one we may not read: its parent still reports it.
    return relativeFolder.isEmpty() ? Added::rootMissing : Added::ok;
}

bool InotifyFolderWatcher::Tree::leadsInside(const QByteArray &path) const
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return false;
    const QByteArray target(resolved);
    std::free(resolved);
    return target == realRoot || target.startsWith(realRoot + '/');
}

Added InotifyFolderWatcher::Tree::watchTree(const QString &relativeFolder)
{
    std::vector<QString> pending {relativeFolder};
    // A folder reached twice (through a link) is watched once, and a link back up the tree ends.
    QSet<std::pair<dev_t, ino_t>> seen;
    while (!pending.empty()) {
        const QString folder = std::move(pending.back());
        pending.pop_back();
        const QByteArray path = nativePath(folder);
        struct stat st;
        if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (folder.isEmpty())
                return Added::rootMissing;
            continue;
        }
        if (seen.contains({st.st_dev, st.st_ino}))
            continue;
        seen.insert({st.st_dev, st.st_ino});
        const Added added = watchOne(folder);
        if (added == Added::alreadyWatched)
            continue;
        if (added != Added::ok)
            return added;
        DIR *dir = ::opendir(path.constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (name == "." || name == ".." || isOurTemporary(name))
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat target;
                isFolder = ::fstatat(::dirfd(dir), entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)
                    && leadsInside(path + '/' + name.toByteArray());
            }
            if (isFolder && !ignore->ignores(folder, name, true))
                pending.push_back(joined(folder, QString::fromLocal8Bit(name)));
        }
        ::closedir(dir);
    }
    return Added::ok;
}

void InotifyFolderWatcher::Tree::forgetTree(const QString &relativeFolder)
{
    const QString prefix = relativeFolder + QLatin1Char('/');
    for (auto it = folders.begin(); it != folders.end();) {
        if (*it == relativeFolder || it->startsWith(prefix)) {
            ::inotify_rm_watch(fd, it.key());
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
}

InotifyFolderWatcher::InotifyFolderWatcher(QString root, Options options, QObject *parent)
    : FolderWatcher(parent)
    , m_root(std::move(root))
    , m_options(options)
{
}

InotifyFolderWatcher::~InotifyFolderWatcher()
{
    m_notifier.reset();
}

int InotifyFolderWatcher::watchedFolders() const
{
    return m_tree ? int(m_tree->folders.size()) : 0;
}

void InotifyFolderWatcher::dropNotifier()
{
    // Called from the notifier's own signal too, where it must not be deleted at once.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
}

void InotifyFolderWatcher::start()
{
    // Started, not awaited: the state tells when the watch is complete.
    auto scanning = scan();
    Q_UNUSED(scanning);
}

QCoro::Task<void> InotifyFolderWatcher::scan()
{
    dropNotifier();
    m_tree.reset();
    setState(State::starting);
    const int scanNumber = ++m_scans;
    QPointer<InotifyFolderWatcher> self(this);
    auto tree = std::make_shared<Tree>(m_root, m_options.watchLimit);
    struct Walked {
        Added added;
        QThread *thread;
    };
    auto walking = runInBackground([tree] { return Walked {tree->open(), QThread::currentThread()}; });
    const Walked walked = co_await std::move(walking);
    if (!self || scanNumber != m_scans)
        co_return;
    m_scanThread = walked.thread;
    switch (walked.added) {
    case Added::ok:
    case Added::alreadyWatched:
        break;
    case Added::noInstance:
        AppLogger::log(
            QStringLiteral("FolderWatcher: no inotify instance, the periodic check takes over"), {{"folder", m_root}});
        stop(State::limitReached);
        co_return;
    case Added::limitReached:
        reachedLimit(int(tree->folders.size()));
        co_return;
    case Added::rootMissing:
        stop(State::lost);
        co_return;
    }
    m_tree = std::move(tree);
    m_notifier = std::make_unique<QSocketNotifier>(m_tree->fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    setState(State::watching);
}

void InotifyFolderWatcher::reachedLimit(int watchedFolders)
{
    AppLogger::log(QStringLiteral("FolderWatcher: the system's watch limit is reached, the periodic check takes over "
                                  "(raise fs.inotify.max_user_watches)"),
        {{"folder", m_root}, {"watchedFolders", watchedFolders}});
    stop(State::limitReached);
}

void InotifyFolderWatcher::stop(State state)
{
    dropNotifier();
    m_tree.reset(); // closing the instance frees every watch of this folder for the others
    setState(state);
}

void InotifyFolderWatcher::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void InotifyFolderWatcher::readEvents()
{
    if (!m_tree)
        return;
    Tree &tree = *m_tree;
    bool relevant = false;
    bool startAfresh = false;
    bool rootLost = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(tree.fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (const char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were dropped: which folders appeared and what changed is unknown.
                startAfresh = true;
                continue;
            }
            const auto found = tree.folders.constFind(event->wd);
            if (found == tree.folders.constEnd())
                continue; // a folder we stopped watching
            const QString folder = *found;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // A folder below the root going away is reported by its parent too.
                if (folder.isEmpty())
                    rootLost = true;
                else if (event->mask & IN_UNMOUNT)
                    startAfresh = true;
                if (event->mask & IN_IGNORED)
                    tree.folders.remove(event->wd);
                continue;
            }
            const QByteArrayView name(event->len ? event->name : "");
            if (name.isEmpty() || isOurTemporary(name))
                continue;
            const bool isFolder = event->mask & IN_ISDIR;
            if (isRootIgnoreFile(folder, name)) {
                // Other rules, other folders to watch and other paths to leave out.
                startAfresh = true;
                continue;
            }
            if (tree.ignore->ignores(folder, name, isFolder))
                continue;
            relevant = true;
            if (!isFolder)
                continue;
            const QString path = joined(folder, QString::fromLocal8Bit(name));
            if (event->mask & IN_MOVED_FROM)
                tree.forgetTree(path);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                // Whatever was written into it before its watch existed is found by the listing
                // this change starts, which runs after this.
                if (tree.watchTree(path) == Added::limitReached) {
                    reachedLimit(int(tree.folders.size()));
                    return;
                }
            }
        }
    }
    if (rootLost) {
        stop(State::lost);
        Q_EMIT changed();
        return;
    }
    if (startAfresh) {
        start();
        Q_EMIT changed();
        return;
    }
    if (relevant)
        Q_EMIT changed();
}
