/*
 * Switches opening at login on and off through one desktop entry file, and keeps no other record
 * of the setting. isEnabled and setEnabled read the file afresh through ownEntry, which accepts it
 * only when it carries the owner key. setEnabled acts on that answer: a file without the key stays
 * in place when switching off, and makes switching on fail with an exception.
 */
#include "core/platform/xdg-autostart.service.h"

#include "core/errors/app-exception.h"
#include "core/platform/desktop-entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

XdgAutostartService::XdgAutostartService(QString folder, QString executable)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
{
    if (m_folder.isEmpty())
        m_folder
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    if (m_executable.isEmpty())
        m_executable = QCoreApplication::applicationFilePath();
}

QString XdgAutostartService::entryPath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(kFileName);
}

QString XdgAutostartService::entryText(const QString &executable)
{
    // Both placeholders are filled in one call, so the characters "%2" inside the path are not
    // taken for the second one.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantle Sync\n"
                          "Comment=Opens Vantle Sync when you log in\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "%2=true\n")
        .arg(DesktopEntry::execArgument(executable), QLatin1String(kOwnerKey));
}

bool XdgAutostartService::entryFileExists() const
{
    const QFileInfo info(entryPath());
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to count
    // such a link as something in the way.
    return info.exists() || info.isSymLink();
}

std::optional<QMap<QString, QString>> XdgAutostartService::ownEntry() const
{
    QFile file(entryPath());
    // A folder or an unreadable file also gives nothing, so setEnabled(true) then refuses to write
    // instead of replacing it.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QMap<QString, QString> keys = DesktopEntry::mainGroupKeys(QString::fromUtf8(file.readAll()));
    if (keys.value(QLatin1String(kOwnerKey)) != QLatin1String("true"))
        return std::nullopt;
    return keys;
}

bool XdgAutostartService::isEnabled() const
{
    const std::optional<QMap<QString, QString>> keys = ownEntry();
    // Desktops switch an entry off without removing it by these two keys.
    return keys && keys->value(QStringLiteral("Hidden")) != QLatin1String("true")
        && keys->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

void XdgAutostartService::setEnabled(bool enabled)
{
    const bool ours = ownEntry().has_value();
    if (!enabled) {
        if (ours && !QFile::remove(entryPath()))
            throw AppException::raised(QStringLiteral("The autostart entry could not be removed: ") + entryPath());
        return;
    }
    if (entryFileExists() && !ours)
        throw AppException::raised(
            QStringLiteral("An autostart entry the app did not write is in the way: ") + entryPath());
    // Checked before the folder is made, so a path that does not fit leaves nothing behind on
    // disk.
    if (!DesktopEntry::fitsExecLine(m_executable))
        throw AppException::raised(QStringLiteral("The app's path cannot go into an autostart entry"));
    if (!QDir().mkpath(m_folder))
        throw AppException::raised(QStringLiteral("The autostart folder could not be made: ") + m_folder);
    // An entry of ours is written anew even when it exists, which updates a changed executable
    // path and drops a Hidden=true key. QSaveFile keeps the old file until commit(), which also
    // reports an earlier failed write.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        throw AppException::raised(QStringLiteral("The autostart entry could not be written: ") + file.errorString());
    file.write(entryText(m_executable).toUtf8());
    if (!file.commit())
        throw AppException::raised(QStringLiteral("The autostart entry could not be written: ") + file.errorString());
}
