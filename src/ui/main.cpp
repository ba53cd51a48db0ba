#include "ui/main.h"

#include "core/config/dot-env.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sync/stopped-transfer-recovery.h"
#include "core/telemetry/analytics.service.h"
#include "core/telemetry/crash-reporter.h"
#include "ui/desktop/desktop-browser.gui.h"
#include "ui/desktop/desktop-folder-service.gui.h"
#include "ui/desktop/desktop-url-opener.gui.h"
#include "ui/desktop/frame-scheduler.gui.h"
#include "ui/main.bindings.h"
#include "ui/screens/shell/crash-reporting-root.widget.h"
#include "ui/screens/shell/my-app.widget.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

void prepareWindow(QWidget *window)
{
    // A window left in full screen, maximised or minimised by an earlier run comes back normal.
    window->setWindowState(window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    const QSize size(App::kWindowWidth, App::kWindowHeight);
    window->resize(size);
    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->setWindowTitle(QString::fromLatin1(App::kWindowTitle));
    window->show();
    window->raise();
    window->activateWindow();
}

// What a transfer cut off by the close button (or a kill) left in the root folder and every
// stored site's folder: versions on their way to the trash go there, then our temporaries go.
QCoro::Task<void> removeStaleTemporaries()
{
    auto recovering = StoppedTransferRecovery::recover(
        Registry::find<DatabaseService>(), Registry::find<SharedPreferencesService>(), true);
    co_await std::move(recovering);
}

} // namespace

namespace App {

Platform Platform::withDefaults() const
{
    Platform result = *this;
    if (!result.browserOpener)
        result.browserOpener = desktopBrowserOpener();
    if (!result.urlOpener)
        result.urlOpener = [] { return std::make_unique<DesktopUrlOpener>(); };
    if (!result.folderService)
        result.folderService = [opener = result.urlOpener] { return std::make_unique<DesktopFolderService>(opener()); };
    if (!result.exitProcess)
        result.exitProcess = [](int status) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        };
    return result;
}

bool wrapsRootView(const std::optional<QString> &sentryDsn)
{
    return sentryDsn && !sentryDsn->isEmpty() && !sentryDsn->contains(QLatin1String("your_sentry_dsn"));
}

QCoro::Task<void> main(Platform platform)
{
    platform = platform.withDefaults();
    QWidget *window = platform.window;

    installFrameScheduler(window);

    try {
        DotEnv::instance().load();
    } catch (...) {
        // Without configuration every key reads as absent.
    }

    const std::optional<QString> dsn = DotEnv::instance().value(QStringLiteral("SENTRY_DSN"));
    if (dsn && !dsn->isEmpty())
        CrashReporter::start(CrashReporter::Options {*dsn, 1.0, 1.0});

    auto *listener = new WindowListener(window, platform.exitProcess);
    window->installEventFilter(listener);
    prepareWindow(window);

    auto registering = MainBinding::dependencies(platform);
    co_await std::move(registering);

    // Started, not awaited: the clean-up must not hold the first screen back.
    auto cleaning = removeStaleTemporaries();
    Q_UNUSED(cleaning);

    QWidget *root = new MyAppWidget;
    if (wrapsRootView(dsn))
        root = new CrashReportingRootWidget(root);
    auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
}

} // namespace App

WindowListener::WindowListener(QWidget *window, std::function<void(int)> exitProcess)
    : QObject(window)
    , m_window(window)
    , m_exitProcess(std::move(exitProcess))
{
}

bool WindowListener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        event->ignore();
        onWindowClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowListener::onWindowClose()
{
    if (m_closing)
        return;
    m_closing = true;
    QTimer::singleShot(kFlushBoundMs, this, [this] { exitOnce(); });
    // Started, not awaited: the timer above ends the process if the flush takes longer.
    auto flushing = flushThenExit();
    Q_UNUSED(flushing);
}

QCoro::Task<void> WindowListener::flushThenExit()
{
    auto &registry = ServiceRegistry::instance();
    try {
        if (registry.isRegistered<UserActivityLogService>()) {
            // The log writes in call order: once this returns, every queued line is written.
            auto writing = registry.find<UserActivityLogService>()->ensureCurrentLogFile();
            co_await std::move(writing);
        }
        if (registry.isRegistered<AnalyticsService>()) {
            auto sending = registry.find<AnalyticsService>()->flush();
            co_await std::move(sending);
        }
    } catch (...) {
        // Ending the process is what the close button asks for, whatever the flush did.
    }
    exitOnce();
}

void WindowListener::exitOnce()
{
    if (m_exited)
        return;
    m_exited = true;
    m_exitProcess(0);
}
