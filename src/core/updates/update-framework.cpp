/*
 * Takes an update from the feed request to the handover of the package in a chain of coroutines. A
 * check awaits fetchNewest(), then offer(), which awaits downloadAndInstall(); each step can end
 * the chain. The requested check shows its result and lets fetch errors reach its caller, while
 * the scheduled one logs them and stays silent unless there is something to offer. Both hold
 * m_busy through a Session for the whole chain, so one runs at a time. The feed address and the
 * key have to be set beforehand, since fetchNewest() throws without them.
 */
#include "core/updates/update-framework.h"

#include "core/errors/app-exception.h"
#include "core/feedback/url-opener.interface.h"
#include "core/http/http.client.h"
#include "core/logging/app-logger.h"
#include "core/updates/app-version.h"
#include "core/updates/appcast-item-signature.h"
#include "core/updates/appcast.reader.h"
#include "core/updates/update-dialogs.interface.h"
#include "core/updates/update-package-verifier.h"

#include <QFileInfo>

namespace {

// A feed is a few kilobytes; anything near this is not one.
constexpr qint64 kFeedMaxBytes = 4ll * 1024 * 1024;

// Marks the framework busy for as long as a session's coroutine runs.
class Session {
public:
    // Holds a reference to the framework's flag, so the framework must outlive the session. As a
    // local of the coroutine it clears the flag on each way out, by co_return or by exception.
    explicit Session(bool &busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
    ~Session() { m_busy = false; }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

private:
    bool &m_busy;
};

} // namespace

UpdateFramework::UpdateFramework(std::unique_ptr<UpdateDialogs> dialogs, std::unique_ptr<UrlOpener> packageOpener,
    UpdatePackageFetcher fetcher, QObject *parent)
    : QObject(parent)
    , m_dialogs(std::move(dialogs))
    , m_opener(std::move(packageOpener))
    , m_fetcher(std::move(fetcher))
    , m_running(AppVersion::current())
{
    connect(&m_scheduler, &UpdateScheduler::due, this, [this] {
        // Started, not awaited: a scheduled check runs on its own and ends in its own dialogs.
        auto checking = checkForUpdatesInBackground();
        Q_UNUSED(checking);
    });
}

UpdateFramework::~UpdateFramework() = default;

void UpdateFramework::setFeedUrl(const QUrl &url)
{
    // Throws before the assignment, so a rejected address leaves the previous feed in place.
    if (!AppcastReader::isTrustedAddress(url))
        throw AppException::raised(
            QStringLiteral("The update feed \"%1\" is not an https address").arg(url.toString()));
    m_feedUrl = url;
}

void UpdateFramework::setPublicKey(const QString &base64)
{
    // Blank text empties the outer optional, which keyState() reports as none. Text that cannot be
    // read as a key fills the outer one and leaves the inner one empty, reported as unreadable.
    if (base64.trimmed().isEmpty()) {
        m_publicKey.reset();
        return;
    }
    m_publicKey = UpdatePackageVerifier::publicKeyFrom(base64);
    if (!*m_publicKey)
        AppLogger::log(
            QStringLiteral("UpdateFramework: UPDATE_PUBLIC_KEY is not an Ed25519 key; nothing will install"));
}

UpdateFramework::KeyState UpdateFramework::keyState() const
{
    if (!m_publicKey)
        return KeyState::none;
    return *m_publicKey ? KeyState::usable : KeyState::unreadable;
}

QString UpdateFramework::keyProblem() const
{
    switch (keyState()) {
    case KeyState::none:
        return QStringLiteral("Updates are off in this build: it carries no key to check them with.");
    case KeyState::unreadable:
        return QStringLiteral("Updates cannot be installed: the key this app checks them with (UPDATE_PUBLIC_KEY) "
                              "cannot be read. Please reinstall Vantle Sync.");
    case KeyState::usable:
        break;
    }
    return {};
}

bool UpdateFramework::isOfferable(const AppcastItem &item) const
{
    // Needs a usable key: both levels of m_publicKey are opened without a test here, and
    // fetchNewest() has checked keyState() before it calls this. The signature comes before the
    // version comparison, so an unsigned version number decides nothing.
    if (!AppcastItemSignature::matches(item, m_publicKey->value())) {
        AppLogger::log(QStringLiteral("UpdateFramework: a release the feed does not sign is left out"),
            {{QStringLiteral("version"), item.displayVersion()}, {QStringLiteral("build"), item.version}});
        return false;
    }
    return AppcastReader::isNewerThan(item, m_running);
}

void UpdateFramework::setScheduledCheckInterval(int seconds)
{
    m_scheduler.setIntervalSeconds(seconds);
}

QCoro::Task<std::optional<AppcastItem>> UpdateFramework::fetchNewest(QUrl feed)
{
    if (feed.isEmpty())
        throw AppException::raised(QStringLiteral("No update feed is set"));
    // Repeated here although checkForUpdates() tests the key itself, because the scheduled check
    // does not; there this text ends up in the log.
    if (keyState() != KeyState::usable)
        throw AppException::raised(keyProblem());
    HttpOptions options;
    // The feed is public: no credentials go with it, so it may redirect to another host, but
    // each hop is held to the rule of the feed's own address.
    options.credentialed = false;
    options.redirectAllowed = AppcastReader::isTrustedAddress;
    options.maxBodyBytes = kFeedMaxBytes;
    QNetworkRequest request(feed);
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, */*;q=0.8");
    auto fetching = HttpClient::send(QByteArrayLiteral("GET"), request, {}, options);
    const HttpAnswer answer = co_await std::move(fetching);
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("The update feed answered with status %1").arg(answer.status));
    QList<AppcastItem> offerable;
    // Releases are filtered before the newest is picked. If 1.6 is not signed and 1.5 is, a
    // running 1.4.2 is offered 1.5; picking first would choose 1.6 and end with nothing. An
    // exception from parse() passes through to the check.
    for (const AppcastItem &item : AppcastReader::parse(answer.body, feed))
        if (isOfferable(item))
            offerable << item;
    co_return AppcastReader::newest(offerable);
}

QCoro::Task<void> UpdateFramework::checkForUpdates()
{
    if (m_busy) {
        AppLogger::log(QStringLiteral("UpdateFramework.checkForUpdates: a session is open, its dialog comes forward"));
        m_dialogs->bringForward();
        co_return;
    }
    // There is no co_await between the test of m_busy and this line, so two checks started on the
    // same thread cannot both get past it.
    Session session(m_busy);
    // Recorded before anything can fail, so a check without a usable key or with an unreachable
    // feed is recorded as well.
    m_scheduler.recordCheck();
    // Nothing the feed says can be checked without the key: say so, not "up to date".
    if (keyState() != KeyState::usable) {
        AppLogger::log(QStringLiteral("UpdateFramework.checkForUpdates: no usable update key"));
        m_dialogs->showError(keyProblem());
        co_return;
    }
    auto fetching = fetchNewest(m_feedUrl);
    const std::optional<AppcastItem> newest = co_await std::move(fetching);
    // Empty both when the feed lists nothing for this system and when isOfferable() accepted none
    // of its releases.
    if (!newest) {
        m_dialogs->showUpToDate(m_running.version);
        co_return;
    }
    auto offering = offer(*newest);
    co_await std::move(offering);
}

QCoro::Task<void> UpdateFramework::checkForUpdatesInBackground()
{
    // Unlike the requested check, this one does not bring the open dialog forward; it just gives
    // way and is not recorded.
    if (m_busy || m_feedUrl.isEmpty())
        co_return;
    Session session(m_busy);
    m_scheduler.recordCheck();
    std::optional<AppcastItem> newest;
    std::optional<QString> failure;
    try {
        auto fetching = fetchNewest(m_feedUrl);
        newest = co_await std::move(fetching);
    } catch (const std::exception &error) {
        // Only the text outlives the handler. It also tells a failed fetch from one that found
        // nothing, since newest is empty in both cases.
        failure = errorText(error);
    }
    if (failure) {
        AppLogger::log(QStringLiteral("UpdateFramework.scheduled check failed"), {{QStringLiteral("error"), *failure}});
        co_return;
    }
    if (!newest)
        co_return;
    auto offering = offer(*newest);
    co_await std::move(offering);
}

// Takes the item by value because the coroutine stays suspended while the dialog is open and needs
// a copy in its own frame, independent of the caller's.
QCoro::Task<void> UpdateFramework::offer(AppcastItem item)
{
    UpdateOffer offer;
    offer.version = item.displayVersion();
    offer.currentVersion = m_running.version;
    offer.releaseNotes = item.releaseNotes;
    offer.releaseNotesUrl = item.releaseNotesUrl;
    offer.length = item.length;
    auto asking = m_dialogs->offerUpdate(offer);
    const bool download = co_await std::move(asking);
    if (!download)
        co_return;
    auto installing = downloadAndInstall(std::move(item));
    co_await std::move(installing);
}

QCoro::Task<void> UpdateFramework::downloadAndInstall(AppcastItem item)
{
    using Outcome = UpdatePackageFetcher::Result::Outcome;
    // Shared by the cancel callback and the fetcher, so the flag stays alive for as long as either
    // holds it, even if the callback runs after this coroutine has ended. Cancelling only sets it;
    // the outcome still arrives through the fetcher's result.
    auto cancelled = std::make_shared<bool>(false);
    const QString version = item.displayVersion();
    const qint64 total = item.length;
    UpdateDialogs *dialogs = m_dialogs.get();
    dialogs->showDownloadProgress(version, total, [cancelled] { *cancelled = true; });
    // Only an offered release gets here, so the key is usable; an empty one matches nothing.
    const QByteArray publicKey = m_publicKey ? m_publicKey->value_or(QByteArray()) : QByteArray();
    auto fetching = m_fetcher.fetch(
        item, publicKey, [dialogs, total](qint64 received) { dialogs->updateDownloadProgress(received, total); },
        cancelled);
    const UpdatePackageFetcher::Result result = co_await std::move(fetching);
    // Closed before the outcome is looked at, so the error or install dialog below does not open
    // on top of the progress dialog.
    dialogs->closeDownloadProgress();

    const LogDetails details {{QStringLiteral("version"), item.version}, {QStringLiteral("reason"), result.reason}};
    switch (result.outcome) {
    case Outcome::cancelled:
        AppLogger::log(
            QStringLiteral("UpdateFramework.download cancelled"), {{QStringLiteral("version"), item.version}});
        co_return;
    case Outcome::downloadFailed:
        AppLogger::log(QStringLiteral("UpdateFramework.download failed"), details);
        dialogs->showError(
            QStringLiteral("The update could not be downloaded (%1). Please try again later.").arg(result.reason));
        co_return;
    case Outcome::refused:
        AppLogger::log(QStringLiteral("UpdateFramework.package refused"), details);
        dialogs->showError(
            QStringLiteral("The update was not installed because it could not be verified: %1.").arg(result.reason));
        co_return;
    // The only outcome that goes on past the switch; packagePath is used only from here on.
    case Outcome::verified:
        break;
    }

    auto asking = dialogs->offerInstall(version);
    const bool install = co_await std::move(asking);
    if (!install)
        co_return;
    // Stays false both when the opener answers false and when it throws, so the two cases share
    // one message. The exception's text goes to the log only.
    bool opened = false;
    try {
        auto opening = m_opener->open(QUrl::fromLocalFile(result.packagePath));
        opened = co_await std::move(opening);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("UpdateFramework.install failed"), {{QStringLiteral("error"), errorText(error)}});
    }
    if (!opened) {
        // Names the folder, not the file: for "/tmp/up/app.pkg" the person reads "/tmp/up".
        dialogs->showError(QStringLiteral("The update could not be opened. You will find it in %1.")
                               .arg(QFileInfo(result.packagePath).absolutePath()));
        co_return;
    }
    AppLogger::log(
        QStringLiteral("UpdateFramework.install handed over, quitting"), {{QStringLiteral("version"), item.version}});
    // Comes last, once the system has the package, because the action may end the app. Without a
    // quit action the app keeps running; calling an empty std::function would throw.
    if (m_quit)
        m_quit();
}
