#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The system's folder chooser and file browser. The window provides the desktop
// version; the folder of the application bundle is worked out here.
class FolderService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FolderService() override = default;

    // Opens the folder chooser at "/" + initialPath; the chosen folder's absolute path,
    // or nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> browse(QString initialPath) = 0;
    // Opens the system's file picker for one file whose extension is fileType ("zip"); the
    // chosen file's absolute path, or nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFile(QString fileType) = 0;
    // Shows the folder in the system's file browser.
    virtual QCoro::Task<void> openFolder(QString path) = 0;

    // Where a new user's websites go unless they choose otherwise: "Vantle Sites" in the
    // home folder (the executable's surroundings are no place for them, /usr for an installed app).
    static QString proposedRootFolder();
    // The folder that holds the application bundle of the running executable (macOS);
    // elsewhere the folder that holds the executable's folder.
    QCoro::Task<QString> getCurrentPath() const;
    // /Applications/Some.app/Contents/MacOS/Some gives /Applications: the executable, its
    // folder, the bundle's Contents and the bundle itself are dropped.
    static QString bundleParentFolder(const QString &executablePath);
    // /opt/vantle/bin/vantle gives /opt/vantle.
    static QString executableParentFolder(const QString &executablePath);
};
