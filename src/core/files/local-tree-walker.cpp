/*
 * Lists a folder tree by recursion over system calls. walkLocalTree stats the root, builds one
 * IgnoreMatcher for the whole walk and starts a Walker, which reads all children of a folder,
 * filters them one by one, and either descends or appends to the caller's vector. A folder travels
 * in two forms: native bytes for the system calls and relative text for the ignore rules. A
 * failure to stat the root or to read a folder throws and abandons the whole listing.
 */
#include "core/files/local-tree-walker.h"

#include "core/files/ignore-matcher.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

FileStat statOf(const struct stat &st)
{
    FileStat result;
    result.size = st.st_size;
    // Widened to 64 bits before multiplying; 5 s and 7 ns give 5000000007.
    result.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    result.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    result.inode = st.st_ino;
    result.device = st.st_dev;
    return result;
}

struct Child {
    std::string name; // short names need no allocation of their own
    struct stat st;
};

QByteArray childPath(const QByteArray &folder, const std::string &name)
{
    QByteArray path;
    path.reserve(folder.size() + 1 + qsizetype(name.size()));
    path.append(folder).append('/').append(name.data(), qsizetype(name.size()));
    return path;
}

class Walker {
public:
    Walker(const IgnoreMatcher &ignore, std::vector<WalkedFile> &out)
        : m_ignore(ignore)
        , m_out(out)
    {
    }

    void walk(const QByteArray &folder, const QString &relativeFolder, const struct stat &folderStat)
    {
        // Pushed before the children are tested, so a link to this very folder is recognised too.
        // Popped at the end, so the chain holds only the folders from the root down to here, and a
        // folder reached through two sibling links is listed under both.
        m_chain.push_back({folderStat.st_dev, folderStat.st_ino});
        // One folder open at a time, however deep the tree.
        const std::vector<Child> children = readChildren(folder);
        const bool atRoot = relativeFolder.isEmpty();
        for (const Child &child : children) {
            // Our own files in the middle of being written or replaced are not the site's.
            if (child.name.find(".vantle-") != std::string::npos
                && TemporaryNames::isOurs(QString::fromLocal8Bit(child.name)))
                continue;
            if (S_ISDIR(child.st.st_mode)) {
                // Ignored folders are dropped before the descent, which keeps the matcher's
                // precondition: the folder it is given was itself not ignored.
                if (m_ignore.ignores(relativeFolder, child.name, true) || isOnChain(child.st))
                    continue;
                walk(childPath(folder, child.name), joined(relativeFolder, QString::fromLocal8Bit(child.name)),
                    child.st);
            } else if (S_ISREG(child.st.st_mode)) {
                // Only the root's own two files are left out here; "sub/.gitignore" is listed
                // unless a pattern ignores it.
                if (atRoot && (child.name == ".gitignore" || child.name == ".vantleignore"))
                    continue;
                if (m_ignore.ignores(relativeFolder, child.name, false))
                    continue;
                QString name = QString::fromLocal8Bit(child.name);
                QString relative = joined(relativeFolder, name);
                m_out.push_back(
                    {std::move(relative), std::move(name), childPath(folder, child.name), statOf(child.st)});
            }
        }
        m_chain.pop_back();
    }

private:
    std::vector<Child> readChildren(const QByteArray &folder) const
    {
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            throw osError(QStringLiteral("Directory listing failed"), QFile::decodeName(folder), errno);
        std::vector<Child> children;
        for (;;) {
            // A null from readdir means either the end or an error, and only errno tells them
            // apart, so it is cleared before each call.
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry)
                break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            Child child;
            // Follows links; one that leads nowhere fails here and is neither file nor folder.
            if (::fstatat(::dirfd(dir), entry->d_name, &child.st, 0) != 0)
                continue;
            // Copied, because the entry's storage belongs to the stream and the next readdir may
            // overwrite it.
            child.name = entry->d_name;
            children.push_back(std::move(child));
        }
        // Kept before closedir, which may change errno.
        const int error = errno;
        ::closedir(dir);
        if (error != 0)
            throw osError(QStringLiteral("Directory listing failed"), QFile::decodeName(folder), error);
        return children;
    }

    bool isOnChain(const struct stat &st) const
    {
        // The stat data describes a link's target, so comparing device and inode finds a loop
        // whatever name leads back.
        for (const auto &[device, inode] : m_chain) {
            if (device == st.st_dev && inode == st.st_ino)
                return true;
        }
        return false;
    }

    static QString joined(const QString &folder, const QString &name)
    {
        return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    }

    const IgnoreMatcher &m_ignore;
    std::vector<WalkedFile> &m_out;
    std::vector<std::pair<dev_t, ino_t>> m_chain;
};

} // namespace

std::vector<WalkedFile> walkLocalTree(
    const QString &rootFolder, const QStringList &patterns, const IgnoreFileService &ignoreFiles)
{
    const QByteArray root = QFile::encodeName(rootFolder);
    struct stat rootStat;
    // Follows links, so the root itself may be one.
    if (::stat(root.constData(), &rootStat) != 0)
        throw osError(QStringLiteral("Directory listing failed"), rootFolder, errno);
    std::vector<WalkedFile> files;
    const IgnoreMatcher ignore(patterns, ignoreFiles);
    Walker(ignore, files).walk(root, QString(), rootStat);
    return files;
}
