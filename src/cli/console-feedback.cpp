#include "console-feedback.h"

#include "cli-output.h"
#include "core/platform/system-browser-hand-over.h"

ConsoleUrlOpener::ConsoleUrlOpener(bool openBrowser)
    : m_openBrowser(openBrowser)
{
}

QCoro::Task<bool> ConsoleUrlOpener::open(QUrl url)
{
    co_return openNow(url, m_openBrowser);
}

bool ConsoleUrlOpener::openNow(const QUrl &url, bool openBrowser)
{
    CliOutput::error(QStringLiteral("Open this address in your browser:"));
    CliOutput::error(QStringLiteral("  ") + url.toString(QUrl::FullyEncoded));
    if (!openBrowser)
        return true;
    SystemBrowserHandOver::commandOpener()(url);
    // Printed already: the address can be opened by hand when no browser starts.
    return true;
}
