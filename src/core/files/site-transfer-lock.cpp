#include "core/files/site-transfer-lock.h"

#include "core/files/user-only-files.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The locks this process holds, by website: taken again, they are shared rather than refused.
QHash<qint64, std::weak_ptr<SiteTransferLock>> &held()
{
    static QHash<qint64, std::weak_ptr<SiteTransferLock>> locks;
    return locks;
}

} // namespace

SiteTransferLock::SiteTransferLock(qint64 siteId, int fd)
    : m_siteId(siteId)
    , m_fd(fd)
{
}

SiteTransferLock::~SiteTransferLock()
{
    held().remove(m_siteId);
    ::close(m_fd);
}

QString SiteTransferLock::busyText()
{
    return QStringLiteral("Another Vantle Sync is transferring this website");
}

QString SiteTransferLock::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/locks");
}

bool SiteTransferLock::isHeldHere(qint64 siteId)
{
    return !held().value(siteId).expired();
}

std::shared_ptr<SiteTransferLock> SiteTransferLock::tryAcquire(qint64 siteId)
{
    if (const std::shared_ptr<SiteTransferLock> ours = held().value(siteId).lock())
        return ours;
    // A lock that cannot even be made refuses nothing: the transfer runs as it did before.
    const QString path = folder() + QStringLiteral("/site-%1.lock").arg(siteId);
    int fd = -1;
    if (UserOnlyFiles::makeFolder(folder()))
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<SiteTransferLock> lock(new SiteTransferLock(siteId, fd));
    held().insert(siteId, lock);
    return lock;
}
