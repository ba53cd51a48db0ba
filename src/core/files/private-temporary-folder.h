#pragma once

#include "core/files/part-file.h"

#include <QString>
#include <memory>

// A folder for temporaries that hold the user's content (a website's archive on its way to the
// service): made exclusively, 0700, under a fresh name inside the app's own 0700 folder for
// them, never in the shared temporary folder, where the names are guessable and the files
// readable by others. Removed with everything in it when the object goes; folders left by a
// run of ours that ended without cleaning up are removed when the next one is made.
class PrivateTemporaryFolder {
public:
    explicit PrivateTemporaryFolder(QString parent = defaultParent());
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder &) = delete;
    PrivateTemporaryFolder &operator=(const PrivateTemporaryFolder &) = delete;

    // The path of a file called name in the folder, which is made on the first call. Throws
    // when the folder cannot be made or name is not one plain file name.
    QString filePath(const QString &name);

    static QString defaultParent();

private:
    QString m_parent;
    QString m_folder;
    std::unique_ptr<TemporaryNames::InUse> m_inUse;
};
