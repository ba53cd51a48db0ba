// Vantle_Zed_Edor: owns the process and the window, answers the Dock-visibility channel
// and runs the library's entry point.
#include "app-delegate.h"
#include "core/errors/app-exception.h"
#include "core/platform/single-instance.h"
#include "core/platform/url-scheme-hand-over.h"
#include "dock-visibility.bridge.h"
#include "first-paint-report.h"
#include "main-window.h"
#include "ui/desktop/url-open-events.gui.h"
#include "ui/main.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

QCoro::Task<void> start(App::Platform platform)
{
    try {
        auto starting = App::main(platform);
        co_await std::move(starting);
    } catch (const std::exception &error) {
        // A service that cannot start leaves the window empty; say why on the console.
        std::fprintf(stderr, "Vantle Sync could not start: %s\n", qPrintable(errorText(error)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A vantleapp: link opened by the browser starts us with the URL: hand it to the
    // running instance and leave before anything else comes up.
    switch (UrlSchemeHandOver::handOver(argc, argv)) {
    case UrlSchemeHandOver::Result::Forwarded:
        return 0;
    case UrlSchemeHandOver::Result::NoRunningInstance:
        std::fprintf(stderr, "No sign-in is waiting for this link.\n");
        return 0;
    case UrlSchemeHandOver::Result::NoUrl:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantle"));
    QApplication::setApplicationName(QStringLiteral("Vantle Sync"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantle Sync"));
    QApplication::setApplicationVersion(QStringLiteral(VANTLE_APP_VERSION));

    // A second launch on the same profile brings the running app's window forward and ends.
    const std::unique_ptr<SingleInstance> instance = SingleInstance::claim();
    if (!instance) {
        if (!SingleInstance::askRunningInstanceToShow())
            std::fprintf(stderr, "Vantle Sync is already running.\n");
        return 0;
    }
    forwardUrlOpenEvents(&app);

    AppDelegate delegate;
    MainWindow window(&delegate);
    FirstPaintReport::installIfAsked(&window);
    DockVisibilityBridge::instance(&window).registerChannel();
    QObject::connect(instance.get(), &SingleInstance::showRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });

    App::Platform platform;
    platform.window = &window;
    // Started, not awaited: the event loop below runs it.
    auto starting = start(platform);
    Q_UNUSED(starting);
    return app.exec();
}
