#pragma once

#include "core/platform/browser-hand-over.h"
#include "core/platform/url-scheme-hand-over.h"

#include <QPointer>
#include <chrono>
#include <functional>

// The real browser hand-over: registers the URL-scheme handler, listens for the URL the
// handler passes on, and has the page opened by the given opener (QDesktopServices in
// the window app, xdg-open/open on the command line, a scripted browser in tests).
class SystemBrowserHandOver : public BrowserHandOver {
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // handlerExecutable: what the desktop starts for a vantleapp: link; by default the
    // running executable, which hands the URL over and exits.
    explicit SystemBrowserHandOver(UrlOpener opener, QString handlerExecutable = {});
    ~SystemBrowserHandOver() override;

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme, QString state) override;

    // Opens with the desktop's command ("xdg-open", "open" on macOS); needs no GUI library.
    static UrlOpener commandOpener();

    // A sign-in left in the browser ends with an error after this long (authorization
    // codes are short-lived anyway).
    static constexpr std::chrono::minutes kWaitLimit {10};

private:
    UrlOpener m_opener;
    QString m_handlerExecutable;
    CallbackServer m_server;
    bool m_registered = false;
    quint64 m_attempt = 0;
};
