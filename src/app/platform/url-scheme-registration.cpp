/*
 * Makes the desktop pass links of the app's scheme to a given executable. registerHandler() first
 * writes a desktop entry to the user's applications folder and then has xdg-mime make that entry
 * the default, an order that matters because xdg-mime refers to the entry by file name. An empty
 * result means success, any other is the error text. On macOS it returns empty at once.
 */
#include "platform/url-scheme-registration.h"

#include "platform/desktop-entry.h"
#include "platform/url-scheme-hand-over.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

namespace UrlSchemeRegistration {

#if !defined(Q_OS_MACOS)
namespace {
QStringList xdgMimeArguments()
{
    return {QStringLiteral("default"), QLatin1String(kDesktopFileName),
        QStringLiteral("x-scheme-handler/") + QLatin1String(UrlSchemeHandOver::kScheme)};
}
} // namespace
#endif

QString desktopFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + QLatin1Char('/')
        + QLatin1String(kDesktopFileName);
}

QString execLine(const QString &executable)
{
    // The desktop puts the opened link in place of %u; it is added after the quoting so that it
    // remains a field code of its own.
    return DesktopEntry::execArgument(executable) + QStringLiteral(" %u");
}

// Taken by value: the coroutine can outlive the caller's string.
QCoro::Task<QString> registerHandler(QString executable)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(executable);
    co_return QString();
#else
    const QString path = desktopFilePath();
    // The folder may not exist yet for this user; if it cannot be made, the open below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Writes to a temporary file that replaces the entry on commit, so a failed write leaves an
    // earlier entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return file.errorString();
    // Both values go in through one arg() call, so a "%2" inside the executable's path is not
    // taken for a placeholder.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vantle Sync\n"
                                         "Comment=Completes the sign-in in Vantle Sync\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "MimeType=x-scheme-handler/%2;\n")
                              .arg(execLine(executable), QLatin1String(UrlSchemeHandOver::kScheme));
    file.write(entry.toUtf8());
    // Also fails when the write before it did, which is why that result is not checked there.
    if (!file.commit())
        co_return file.errorString();

    QProcess xdgMime;
    // Whatever xdg-mime prints, on either channel, ends up in the error text.
    xdgMime.setProcessChannelMode(QProcess::MergedChannels);
    auto process = qCoro(xdgMime);
    const bool started = co_await process.start(QStringLiteral("xdg-mime"), xdgMimeArguments());
    if (!started)
        co_return QStringLiteral("xdg-mime could not be started: ") + xdgMime.errorString();
    co_await process.waitForFinished();
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (xdgMime.exitStatus() != QProcess::NormalExit || xdgMime.exitCode() != 0)
        co_return QStringLiteral("xdg-mime failed: ") + QString::fromLocal8Bit(xdgMime.readAll()).trimmed();
    co_return QString();
#endif
}

} // namespace UrlSchemeRegistration
