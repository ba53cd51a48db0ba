/*
 * Downloads one update package into a fresh temporary folder and hands its path back only once it
 * has been verified. fetch clears earlier download folders, creates the file exclusively, streams
 * the body into it through a sink that counts bytes, and then passes the closed file to
 * UpdatePackageVerifier on a background thread. The sink reports trouble through flags shared with
 * the coroutine, which turns them into a Result after the transfer has ended. The temporary folder
 * deletes itself on each early return, so a package stays on disk only when the outcome is
 * verified.
 */
#include "core/updates/update-package-fetcher.h"

#include "core/errors/app-exception.h"
#include "core/files/user-only-files.h"
#include "core/http/http.client.h"
#include "core/paths/path-guard.h"
#include "core/threads/background-work.h"
#include "core/updates/appcast.reader.h"
#include "core/updates/update-package-verifier.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <optional>

namespace {

const QString kDownloadPrefix = QStringLiteral("download-");

// The package keeps the name the feed gave it (the system picks the application that opens
// it by its extension), reduced to characters that mean nothing to a shell or a path.
QString safeFileName(const AppcastItem &item)
{
    QString name;
    // Characters outside the allowed set are dropped, not replaced: "My App (1).deb" becomes
    // "MyApp1.deb". The 128 bound keeps out letters and digits beyond ASCII, which
    // isLetterOrNumber accepts too.
    for (const QChar c : item.packageUrl.fileName()) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('+'))
            name += c;
    }
    // Without a leading dot or dash the name cannot be hidden, be ".." or read as a command-line
    // option. A name made only of those characters ends up empty and gets the fixed name below.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    name.truncate(120);
    return name.isEmpty() ? QStringLiteral("VantleSync-update") : name;
}

// A newer download makes the packages of earlier ones useless; the folders are all ours.
void removeEarlierDownloads(const QString &folder)
{
    const QDir dir(folder);
    // Hidden folders are listed as well, but only names with our prefix are removed; anything else
    // in the folder stays.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name.startsWith(kDownloadPrefix))
            QDir(dir.filePath(name)).removeRecursively();
    }
}

UpdatePackageFetcher::Result ended(UpdatePackageFetcher::Result::Outcome outcome, QString reason = {})
{
    UpdatePackageFetcher::Result result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

} // namespace

UpdatePackageFetcher::UpdatePackageFetcher(QString downloadsFolder)
    : m_folder(std::move(downloadsFolder))
{
}

QString UpdatePackageFetcher::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
}

// The arguments are taken by value because the coroutine goes on after its caller has returned;
// references could dangle across a co_await.
QCoro::Task<UpdatePackageFetcher::Result> UpdatePackageFetcher::fetch(
    AppcastItem item, QByteArray publicKey, Progress progress, std::shared_ptr<bool> cancelled)
{
    using Outcome = Result::Outcome;
    if (!UserOnlyFiles::makeFolder(m_folder))
        co_return ended(Outcome::downloadFailed, QStringLiteral("the folder for downloads cannot be created"));
    // This has to come before the new folder is made, which carries the same prefix and would be
    // removed too. For the same reason, fetches that share a downloads folder must run one after
    // another.
    removeEarlierDownloads(m_folder);
    // Removed again, with whatever it holds, unless the package in it is verified.
    QTemporaryDir folder(m_folder + QLatin1Char('/') + kDownloadPrefix + QStringLiteral("XXXXXX"));
    const std::optional<QString> target
        = folder.isValid() ? PathGuard::targetInside(folder.path(), safeFileName(item)) : std::nullopt;
    if (!target)
        co_return ended(Outcome::downloadFailed, QStringLiteral("the folder for downloads cannot be created"));
    // O_EXCL makes the open fail if the name already exists, O_NOFOLLOW refuses a link in its
    // place, and 0600 leaves the file to this user alone.
    const int descriptor
        = ::open(QFile::encodeName(*target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    QFile file;
    if (descriptor < 0 || !file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        co_return ended(Outcome::downloadFailed, QStringLiteral("the package cannot be written to disk"));

    qint64 received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    HttpOptions options;
    options.credentialed = false;
    options.redirectAllowed = AppcastReader::isTrustedAddress;
    options.maxBodyBytes = 0;
    // The sink refers to locals of this coroutine; they live in its frame and so outlast the
    // co_await below. Only the body of a 200 answer reaches the file.
    options.sink = [&](int status, QByteArrayView chunk) {
        if (*cancelled || status != 200)
            return false;
        // Counting comes before writing, so the file never grows past item.length. With 1000 bytes
        // announced and 900 received, a chunk of 200 makes 1100 and is refused unwritten. A body
        // that is too short passes here and is caught by the verifier's size check.
        received += chunk.size();
        // What the feed announced bounds the download: a larger body is refused as it arrives.
        if (received > item.length) {
            tooLarge = true;
            return false;
        }
        if (file.write(chunk.data(), chunk.size()) != chunk.size()) {
            writeFailed = true;
            return false;
        }
        progress(received);
        return true;
    };
    std::optional<QString> networkError;
    HttpAnswer answer;
    try {
        auto sending = HttpClient::send(QByteArrayLiteral("GET"), QNetworkRequest(item.packageUrl), {}, options);
        answer = co_await std::move(sending);
    } catch (const std::exception &error) {
        // The error is only kept here, so that the file is still closed and a cancellation or a
        // failed write can take precedence over it.
        networkError = errorText(error);
    }
    // QFile buffers writes, so a full disk may show only now; the result must be taken before
    // close.
    const bool flushed = file.flush();
    file.close();

    // Cancellation is tested first: a transfer the user stopped is told as cancelled, whatever
    // error stopping it led to.
    if (*cancelled)
        co_return ended(Outcome::cancelled);
    if (writeFailed || !flushed)
        co_return ended(Outcome::downloadFailed, QStringLiteral("the package cannot be written to disk"));
    if (networkError)
        co_return ended(Outcome::downloadFailed, *networkError);
    if (answer.status != 200)
        co_return ended(
            Outcome::downloadFailed, QStringLiteral("the server answered with status %1").arg(answer.status));
    if (tooLarge)
        co_return ended(Outcome::refused,
            QStringLiteral("it is larger than the %1 bytes the update feed announced").arg(item.length));

    const QString path = *target;
    // The file is already flushed and closed, so the verifier reads all of it. The work holds its
    // own copies of the values it uses on the other thread.
    auto verifying = runInBackground(
        [path, item, publicKey] { return UpdatePackageVerifier::problemWith(path, item, publicKey); });
    const QString problem = co_await std::move(verifying);
    if (!problem.isEmpty())
        co_return ended(Outcome::refused, problem);
    // From here on the folder outlives this call; the next fetch on the same downloads folder
    // removes it.
    folder.setAutoRemove(false);
    Result verified;
    verified.outcome = Outcome::verified;
    verified.packagePath = path;
    co_return verified;
}
