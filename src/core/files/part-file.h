#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The temporary names we give files and folders while they are being written or replaced:
// ".vantle-<pid>-<random>.part" beside a file being written, ".vantle-<pid>-<random>.old"
// for a folder stepping aside and ".vantle-<pid>-<random>.stage" for new contents of a website. Listings leave them
// out, and an operation that writes into a folder first removes the ones that nobody is writing any more (left by a
// crash or a kill).
namespace TemporaryNames {

// Whether a file or folder name is one of ours, including the forms of earlier versions.
bool isOurs(QStringView name);
// A fresh name of ours beside target (same folder), for a file or for a folder set aside.
QByteArray fileBeside(const QByteArray &target);
QByteArray folderBeside(const QByteArray &target);
// A fresh name of ours inside folder for a staging folder of new contents.
QByteArray stagingIn(const QByteArray &folder);
// Whether path is a temporary of ours that no running process of ours is writing any more.
bool isLeftBehind(const QString &path);
// Removes our temporaries in folder that no running process of ours is still writing:
// directly in it, or in the whole tree below it (links are not followed). Best effort.
void removeStale(const QString &folder, bool wholeTree);

// Marks a temporary as being written by this process for as long as it lives, so a clean-up
// running at the same time in the same folder leaves it alone.
class InUse {
public:
    explicit InUse(QByteArray path);
    ~InUse();
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;

private:
    QByteArray m_path;
};

} // namespace TemporaryNames

// A file written under a temporary name of ours beside its target, which replaces the target
// only once complete (commit); until then the target is untouched, and a file that is never
// committed is removed. The target itself is never written through: a link there is replaced.
// mode: the permissions it is created with, before the umask.
class PartFile {
public:
    explicit PartFile(const QString &target, int mode = 0666);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Each returns false on failure with errno set.
    bool open();
    bool write(QByteArrayView data);
    bool commit();
    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const QByteArray &temporaryPath() const { return m_temporary; }

private:
    QByteArray m_target;
    QByteArray m_temporary;
    TemporaryNames::InUse m_inUse;
    int m_mode = 0666;
    int m_fd = -1;
    bool m_committed = false;
};
