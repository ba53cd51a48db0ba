/*
 * Hands out file paths inside a folder of its own, made on the first filePath call and deleted
 * with its contents by the destructor. The first call also clears abandoned temporaries from the
 * parent.
 */
#include "core/files/private-temporary-folder.h"

#include "core/errors/app-exception.h"
#include "core/files/os-error.h"
#include "core/files/user-only-files.h"
#include "core/paths/path-guard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>

PrivateTemporaryFolder::PrivateTemporaryFolder(QString parent)
    : m_parent(std::move(parent))
{
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString PrivateTemporaryFolder::defaultParent()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/temporary");
}

QString PrivateTemporaryFolder::filePath(const QString &name)
{
    // The name may carry a slug, which comes from the service.
    if (!PathGuard::isPlainName(name))
        throw AppException::raised(QStringLiteral("Invalid temporary name: ") + name);
    if (m_folder.isEmpty()) {
        if (!UserOnlyFiles::makeFolder(m_parent)) {
            // Saved at once, as building the message may change errno.
            const int error = errno;
            throw osError(QStringLiteral("Creation failed"), m_parent, error);
        }
        TemporaryNames::removeStale(m_parent, false);
        const QByteArray folder = TemporaryNames::stagingIn(QFile::encodeName(m_parent));
        // Registered before mkdir, so a simultaneous clean-up in this process leaves the folder
        // alone. If mkdir fails, the local owner unregisters the name and m_folder stays empty, so
        // a later call tries again under a new name.
        auto inUse = std::make_unique<TemporaryNames::InUse>(folder);
        if (::mkdir(folder.constData(), 0700) != 0) {
            const int error = errno;
            throw osError(QStringLiteral("Creation failed"), QFile::decodeName(folder), error);
        }
        m_inUse = std::move(inUse);
        m_folder = QFile::decodeName(folder);
    }
    return m_folder + QLatin1Char('/') + name;
}
