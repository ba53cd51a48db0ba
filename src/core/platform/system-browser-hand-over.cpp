/*
 * Runs a sign-in through the user's browser as one coroutine: listen on the callback socket,
 * register the URL-scheme handler, open the page, then wait for the matching URL. Attempts on the
 * same object share the callback server, the registration flag and a counter that tells an older
 * attempt it has been replaced. Failures to listen, to open the page or to get an answer in time
 * are thrown, while a failed registration is only logged.
 */
#include "core/platform/system-browser-hand-over.h"

#include "core/errors/app-exception.h"
#include "core/logging/app-logger.h"
#include "core/platform/url-scheme-registration.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>

SystemBrowserHandOver::SystemBrowserHandOver(UrlOpener opener, QString handlerExecutable)
    : m_opener(std::move(opener))
    , m_handlerExecutable(std::move(handlerExecutable))
{
    if (m_handlerExecutable.isEmpty())
        m_handlerExecutable = QCoreApplication::applicationFilePath();
}

SystemBrowserHandOver::~SystemBrowserHandOver() = default;

SystemBrowserHandOver::UrlOpener SystemBrowserHandOver::commandOpener()
{
    return [](const QUrl &url) {
#if defined(Q_OS_MACOS)
        const QString command = QStringLiteral("open");
#else
        const QString command = QStringLiteral("xdg-open");
#endif
        return QProcess::startDetached(command, {url.toString(QUrl::FullyEncoded)});
    };
}

QCoro::Task<QUrl> SystemBrowserHandOver::authenticate(QUrl url, QString callbackScheme, QString state)
{
    // A newer sign-in supersedes one still waiting for its browser.
    const quint64 attempt = ++m_attempt;
    // Listening comes before the page is opened, so that a quick answer finds the socket there. A
    // server still listening for an earlier attempt is simply kept.
    const QString listenError = m_server.listen();
    if (!listenError.isEmpty())
        throw AppException::raised(QStringLiteral("Cannot wait for the browser: ") + listenError);
    if (!m_registered) {
        const QString error = co_await UrlSchemeRegistration::registerHandler(m_handlerExecutable);
        // The sign-in can still finish when an earlier registration is in place.
        if (!error.isEmpty())
            AppLogger::log(QStringLiteral("SystemBrowserHandOver.registerHandler failed"), {{"error", error}});
        // Only a success is remembered, so a failed registration is tried again at the next
        // sign-in.
        m_registered = error.isEmpty();
    }
    if (!m_opener(url))
        throw AppException::raised(QStringLiteral("Could not open the browser"));

    // One deadline covers the whole wait, and ignored URLs do not extend it: one that arrives
    // after 4 minutes leaves 6 of the 10.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (true) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw AppException::raised(QStringLiteral("Sign-in timed out waiting for the browser"));
        const std::optional<QUrl> received = co_await qCoro(&m_server, &CallbackServer::urlReceived, left);
        // Checked before the URL is looked at, since one signal wakes both attempts: the older one
        // must neither take the answer nor close the server the newer one listens on.
        if (attempt != m_attempt)
            throw AppException::raised(QStringLiteral("Sign-in was started again"));
        // No value means the wait ran out; the next round then finds no time left and throws.
        if (!received || received->scheme() != callbackScheme)
            continue;
        if (QUrlQuery(*received).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
            AppLogger::log(QStringLiteral("SystemBrowserHandOver.authenticate ignored an answer of another sign-in"));
            continue;
        }
        m_server.close();
        co_return *received;
    }
}
