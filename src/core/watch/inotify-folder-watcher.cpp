#include "core/watch/inotify-folder-watcher.h"

#include "core/files/part-file.h"
#include "core/logging/app-logger.h"

#include <QFile>
#include <QSocketNotifier>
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

InotifyFolderWatcher::InotifyFolderWatcher(QString root, Options options, QObject *parent)
    : FolderWatcher(parent)
    , m_root(std::move(root))
    , m_options(options)
{
}

InotifyFolderWatcher::~InotifyFolderWatcher()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void InotifyFolderWatcher::dropNotifier()
{
    // Called from the notifier's own signal too, where it must not be deleted at once.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
}

QByteArray InotifyFolderWatcher::nativePath(const QString &relativePath) const
{
    return QFile::encodeName(relativePath.isEmpty() ? m_root : m_root + QLatin1Char('/') + relativePath);
}

void InotifyFolderWatcher::start()
{
    dropNotifier();
    if (m_fd >= 0)
        ::close(m_fd);
    m_folders.clear();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        // No instance left (max_user_instances): the same as no watches left.
        AppLogger::log(QStringLiteral("FolderWatcher: no inotify instance, the periodic check takes over"),
            {{"folder", m_root}, {"error", QString::fromLocal8Bit(std::strerror(errno))}});
        setState(State::limitReached);
        return;
    }
    m_ignore = std::make_unique<IgnoreMatcher>(m_ignoreFiles.readIgnorePatternsNow(m_root), m_ignoreFiles);
    char *realRoot = ::realpath(nativePath(QString()).constData(), nullptr);
    m_realRoot = realRoot ? QByteArray(realRoot) : nativePath(QString());
    std::free(realRoot);
    switch (watchTree(QString())) {
    case Added::ok:
    case Added::alreadyWatched:
        break;
    case Added::limitReached:
        stop(State::limitReached);
        return;
    case Added::rootMissing:
        stop(State::lost);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    setState(State::watching);
}

void InotifyFolderWatcher::restart()
{
    start();
    if (m_state == State::watching)
        Q_EMIT changed();
}

void InotifyFolderWatcher::stop(State state)
{
    dropNotifier();
    if (m_fd >= 0)
        ::close(m_fd); // frees every watch of this folder for the others
    m_fd = -1;
    m_folders.clear();
    setState(state);
}

void InotifyFolderWatcher::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

InotifyFolderWatcher::Added InotifyFolderWatcher::watchOne(const QString &relativeFolder)
{
    if (m_options.watchLimit > 0 && m_folders.size() >= m_options.watchLimit) {
        errno = ENOSPC;
    } else {
        const int wd = ::inotify_add_watch(m_fd, nativePath(relativeFolder).constData(), kFolderMask);
        // The same folder reached again through a link keeps the name it is watched under.
        if (wd >= 0 && m_folders.contains(wd))
            return Added::alreadyWatched;
        if (wd >= 0) {
            m_folders.insert(wd, relativeFolder);
            return Added::ok;
        }
    }
    if (errno == ENOSPC) {
        AppLogger::log(QStringLiteral("FolderWatcher: the system's watch limit is reached, the periodic check takes "
                                      "over (raise fs.inotify.max_user_watches)"),
            {{"folder", m_root}, {"watchedFolders", int(m_folders.size())}});
        return Added::limitReached;
    }
    // A folder that went away meanwhile, or one we may not read: its parent still reports it.
    return relativeFolder.isEmpty() ? Added::rootMissing : Added::ok;
}

bool InotifyFolderWatcher::leadsInside(const QByteArray &path) const
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return false;
    const QByteArray target(resolved);
    std::free(resolved);
    return target == m_realRoot || target.startsWith(m_realRoot + '/');
}

InotifyFolderWatcher::Added InotifyFolderWatcher::watchTree(const QString &relativeFolder)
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
            if (isFolder && !m_ignore->ignores(folder, name, true))
                pending.push_back(joined(folder, QString::fromLocal8Bit(name)));
        }
        ::closedir(dir);
    }
    return Added::ok;
}

void InotifyFolderWatcher::forgetTree(const QString &relativeFolder)
{
    const QString prefix = relativeFolder + QLatin1Char('/');
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (*it == relativeFolder || it->startsWith(prefix)) {
            ::inotify_rm_watch(m_fd, it.key());
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyFolderWatcher::readEvents()
{
    bool relevant = false;
    bool startAfresh = false;
    bool rootLost = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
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
            const auto found = m_folders.constFind(event->wd);
            if (found == m_folders.constEnd())
                continue; // a folder we stopped watching
            const QString folder = *found;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // A folder below the root going away is reported by its parent too.
                if (folder.isEmpty())
                    rootLost = true;
                else if (event->mask & IN_UNMOUNT)
                    startAfresh = true;
                if (event->mask & IN_IGNORED)
                    m_folders.remove(event->wd);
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
            if (m_ignore->ignores(folder, name, isFolder))
                continue;
            relevant = true;
            if (!isFolder)
                continue;
            const QString path = joined(folder, QString::fromLocal8Bit(name));
            if (event->mask & IN_MOVED_FROM)
                forgetTree(path);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                // Whatever was written into it before its watch existed is found by the listing
                // this change starts, which runs after this.
                if (watchTree(path) == Added::limitReached) {
                    stop(State::limitReached);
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
        restart();
        if (m_state != State::watching)
            Q_EMIT changed();
        return;
    }
    if (relevant)
        Q_EMIT changed();
}
