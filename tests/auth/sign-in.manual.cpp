// Signs in by hand against a running service (see "Sign in by hand" in the README):
//   VANTLE_ENV_FILE=dev.env vantle-sign-in [login|status|logout]
// The browser comes back by starting this same program with the vantleapp: URL, which
// hands it to the waiting instance.
#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/config/dot-env.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/toast.service.h"
#include "core/platform/system-browser-hand-over.h"
#include "core/platform/url-scheme-hand-over.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
}

// Stands in for the window's toasts: what the sign-in service wants to tell the user is printed to
// standard output.
class ConsoleToast : public ToastService {
public:
    void showSuccessToast(const QString &message) override { say(message); }
    void showErrorToast(const std::optional<QString> &message) override
    {
        // An error may come without a text; a general sentence is printed then, so a failure never
        // passes in silence.
        say(message.value_or(QStringLiteral("Something went wrong")));
    }
};

void describe(const AuthService &auth)
{
    if (!auth.isLoggedIn()) {
        say(QStringLiteral("Signed out."));
        return;
    }
    if (const auto &profile = auth.userProfile())
        say(QStringLiteral("Signed in as %1 %2 <%3>, plan %4 (%5).")
                .arg(profile->firstName, profile->lastName, profile->email, profile->plan.name, profile->plan.status));
    else
        say(QStringLiteral("Signed in; the profile could not be loaded."));
}

// The command is taken by value because a coroutine copies its parameters into its own frame: a
// reference could dangle after the first co_await. The return value becomes the exit status: 0
// done, 1 failed, 2 unknown command.
QCoro::Task<int> run(QString command)
{
    DotEnv::instance().load();
    const std::unique_ptr<AppConfig> config = co_await AppConfig::init();
    const std::unique_ptr<SharedPreferencesService> preferences = co_await SharedPreferencesService::init();
    DatabaseService database;
    ConsoleToast toast;
    auto browser = std::make_unique<SystemBrowserHandOver>(SystemBrowserHandOver::commandOpener());
    AuthService *auth = ServiceRegistry::instance().put(
        std::make_unique<AuthService>(config.get(), &toast, preferences.get(), &database, std::move(browser)));
    // Awaited before the command is looked at, so that even "status" describes the loaded state.
    co_await auth->whenLoaded();
    try {
        if (command == QLatin1String("login")) {
            say(QStringLiteral("Opening the browser to sign in…"));
            co_await auth->login();
        } else if (command == QLatin1String("logout")) {
            co_await auth->logout();
        } else if (command != QLatin1String("status")) {
            say(QStringLiteral("usage: vantle-sign-in [login|status|logout]"));
            co_return 2;
        }
    } catch (const std::exception &error) {
        say(errorText(error));
        co_return 1;
    }
    describe(*auth);
    // Done while the config, toast, preferences and database the service points to still exist:
    // they are locals and end with this coroutine.
    ServiceRegistry::instance().clear();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object: a second start that only carries the URL ends here and
    // never reaches a sign-in of its own.
    switch (UrlSchemeHandOver::handOver(argc, argv)) {
    case UrlSchemeHandOver::Result::Forwarded:
        return 0;
    case UrlSchemeHandOver::Result::NoRunningInstance:
        std::fprintf(stderr, "No sign-in is waiting for this answer.\n");
        return 1;
    case UrlSchemeHandOver::Result::NoUrl:
        break;
    }
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vantle"));
    app.setApplicationName(QStringLiteral("Vantle Sync"));
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("login");
    // Owns the coroutine while the event loop runs; it is filled by the timer below and lives
    // until exec() has returned.
    std::optional<QCoro::Task<>> running;
    // Started from inside the event loop, since QCoreApplication::exit() has no effect before
    // exec() runs. A mistyped command makes run answer 2, which exec() then returns as the exit
    // status.
    QTimer::singleShot(0, &app,
        [&running, command] { running.emplace(run(command).then([](int code) { QCoreApplication::exit(code); })); });
    return app.exec();
}
