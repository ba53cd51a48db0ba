/*
 * Makes this program the desktop's handler for the app's URL scheme, outside macOS, where there is
 * nothing to do at run time. An installed desktop entry that already starts the same executable
 * wins, and the per-user entry is then deleted. Otherwise a per-user entry is written and xdg-mime
 * is told to make it the default. Errors come back as text, and an empty string means success.
 */
#include "core/platform/url-scheme-registration.h"

#include "core/platform/desktop-entry.h"
#include "core/platform/url-scheme-hand-over.h"

#include <QDir>
#include <QFile>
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
    // The desktop puts the clicked link in place of %u, which makes it the single argument that
    // UrlSchemeHandOver::handOver looks for.
    return DesktopEntry::execArgument(executable) + QStringLiteral(" %u");
}

#if !defined(Q_OS_MACOS)
namespace {

// The program an Exec line starts, found the way the desktop finds it.
QString programOf(const QString &exec)
{
    QString program = exec.section(QLatin1Char(' '), 0, 0);
    // A quoted path may contain blanks: for "/opt/My App/sync" %u the cut at the first blank gives
    // only "/opt/My, so the text between the quotes is taken instead.
    if (program.startsWith(QLatin1Char('"')))
        program = exec.mid(1).section(QLatin1Char('"'), 0, 0);
    if (!program.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program);
    // Links are resolved here and for the running executable, so an entry that names a symlink to
    // the program still matches. A file that does not exist gives an empty path.
    return program.isEmpty() ? QString() : QFileInfo(program).canonicalFilePath();
}

} // namespace
#endif

bool installedEntryHandles(const QString &executable)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(executable);
    return true;
#else
    const QString running = QFileInfo(executable).canonicalFilePath();
    const QString mimeType = QStringLiteral("x-scheme-handler/") + QLatin1String(UrlSchemeHandOver::kScheme);
    const QStringList entries
        = QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation, QLatin1String(kInstalledDesktopFileName));
    for (const QString &entry : entries) {
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QMap<QString, QString> keys = DesktopEntry::mainGroupKeys(QString::fromUtf8(file.readAll()));
        // The test for an empty running path keeps two unresolvable paths from counting as equal.
        // MimeType is a list separated by semicolons, so whole items are compared.
        if (!running.isEmpty() && keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(mimeType)
            && programOf(keys.value(QStringLiteral("Exec"))) == running)
            return true;
    }
    return false;
#endif
}

QCoro::Task<QString> registerHandler(QString executable)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(executable);
    co_return QString();
#else
    const QString path = desktopFilePath();
    if (installedEntryHandles(executable)) {
        // The package's entry is the handler: one written by a run from a build folder would
        // only send links elsewhere.
        QFile::remove(path);
        co_return QString();
    }
    if (!DesktopEntry::fitsExecLine(executable))
        co_return QStringLiteral("The app's path cannot go into a desktop entry");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves an
    // earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return file.errorString();
    // Both values go into one arg() call, which fills the places in a single pass: a path that
    // itself contains %2 is not filled in again, as it would be with chained calls.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vantle Sync\n"
                                         "Comment=Completes the sign-in in Vantle Sync\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "MimeType=x-scheme-handler/%2;\n")
                              .arg(execLine(executable), QLatin1String(UrlSchemeHandOver::kScheme));
    // The result needs no check here, because commit() fails after a write error.
    file.write(entry.toUtf8());
    if (!file.commit())
        co_return file.errorString();

    QProcess xdgMime;
    // With the channels merged, the failure text below also holds what xdg-mime wrote to its error
    // output.
    xdgMime.setProcessChannelMode(QProcess::MergedChannels);
    auto process = qCoro(xdgMime);
    const bool started = co_await process.start(QStringLiteral("xdg-mime"), xdgMimeArguments());
    if (!started)
        co_return QStringLiteral("xdg-mime could not be started: ") + xdgMime.errorString();
    co_await process.waitForFinished();
    if (xdgMime.exitStatus() != QProcess::NormalExit || xdgMime.exitCode() != 0)
        co_return QStringLiteral("xdg-mime failed: ") + QString::fromLocal8Bit(xdgMime.readAll()).trimmed();
    co_return QString();
#endif
}

} // namespace UrlSchemeRegistration
