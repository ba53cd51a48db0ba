/*
 * Lists the regular files below a folder, leaving out ignored paths and the program's own
 * temporary files. The walk goes depth first: each folder is read completely and closed before its
 * subfolders are entered. Links are followed, and the chain of open ancestors stops a link that
 * leads back up from looping. A folder that cannot be read ends the whole walk with an exception,
 * so a returned list is never a partial one.
 */
#include "services/files/local-tree-walker.h"

#include "services/files/ignore-file.service.h"
#include "services/files/os-error.h"
#include "services/files/part-file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

FileStat statOf(const struct stat &st)
{
    FileStat result;
    result.size = st.st_size;
    // Seconds and nanoseconds become one number: 2 s and 500000000 ns give 2500000000.
    result.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    result.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    result.inode = st.st_ino;
    result.device = st.st_dev;
    return result;
}

// The stat is taken once while reading the folder, then serves the type test, the loop test and
// the listed FileStat.
struct Child {
    QByteArray name;
    struct stat st;
};

class Walker {
public:
    Walker(const QStringList &patterns, const IgnoreFileService &ignoreFiles, std::vector<WalkedFile> &out)
        : m_patterns(patterns)
        , m_ignoreFiles(ignoreFiles)
        , m_out(out)
    {
    }

    void walk(const QByteArray &folder, const QString &relativeFolder, const struct stat &folderStat)
    {
        m_chain.push_back({folderStat.st_dev, folderStat.st_ino});
        // One folder open at a time, however deep the tree.
        const std::vector<Child> children = readChildren(folder);
        for (const Child &child : children) {
            const QString name = QFile::decodeName(child.name);
            // Our own files in the middle of being written or replaced are not the site's.
            if (TemporaryNames::isOurs(name))
                continue;
            const QString relative = relativeFolder.isEmpty() ? name : relativeFolder + QLatin1Char('/') + name;
            const QByteArray absolute = folder + '/' + child.name;
            if (S_ISDIR(child.st.st_mode)) {
                // The trailing slash tells the patterns that this is a folder. An ignored folder
                // is not entered, so nothing below it is listed.
                if (m_ignoreFiles.isIgnored(relative + QLatin1Char('/'), m_patterns) || isOnChain(child.st))
                    continue;
                walk(absolute, relative, child.st);
            } else if (S_ISREG(child.st.st_mode)) {
                // Compared with the whole relative path, so only the two files at the top are left
                // out; "sub/.gitignore" is listed like other files.
                if (relative == QLatin1String(".gitignore") || relative == QLatin1String(".vantleignore"))
                    continue;
                if (m_ignoreFiles.isIgnored(relative, m_patterns))
                    continue;
                m_out.push_back({relative, name, absolute, statOf(child.st)});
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
            // readdir() returns null both at the end and on failure, and only errno tells them
            // apart. It is reset each round because a failed fstatat() may have set it.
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
            child.name = QByteArray(entry->d_name);
            children.push_back(std::move(child));
        }
        // Saved before closedir() can overwrite it.
        const int error = errno;
        ::closedir(dir);
        if (error != 0)
            throw osError(QStringLiteral("Directory listing failed"), QFile::decodeName(folder), error);
        return children;
    }

    bool isOnChain(const struct stat &st) const
    {
        // Only ancestors count: a link to a sibling folder is walked again under the link's own
        // path.
        for (const auto &[device, inode] : m_chain) {
            if (device == st.st_dev && inode == st.st_ino)
                return true;
        }
        return false;
    }

    const QStringList &m_patterns;
    const IgnoreFileService &m_ignoreFiles;
    std::vector<WalkedFile> &m_out;
    // Device and inode of each folder from the root down to the one being walked.
    std::vector<std::pair<dev_t, ino_t>> m_chain;
};

} // namespace

std::vector<WalkedFile> walkLocalTree(
    const QString &rootFolder, const QStringList &patterns, const IgnoreFileService &ignoreFiles)
{
    const QByteArray root = QFile::encodeName(rootFolder);
    struct stat rootStat;
    // Also seeds the chain, so that a link back to the root is recognised.
    if (::stat(root.constData(), &rootStat) != 0)
        throw osError(QStringLiteral("Directory listing failed"), rootFolder, errno);
    std::vector<WalkedFile> files;
    Walker(patterns, ignoreFiles, files).walk(root, QString(), rootStat);
    return files;
}
