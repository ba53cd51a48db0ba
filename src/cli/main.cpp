#include "cli-arguments.h"
#include "cli-commands.h"
#include "cli-output.h"
#include "cli-services.h"
#include "console-toast.service.h"
#include "core/config/dot-env.h"
#include "core/platform/url-scheme-hand-over.h"
#include "core/updates/app-version.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

QCoro::Task<void> runCommand(CliArguments arguments, CliOutput *output, ConsoleToastService *toast, int *status)
{
    CliServices::Options options;
    options.assumeYes = arguments.yes;
    options.openBrowser = !arguments.has(QStringLiteral("--no-browser"));
    std::optional<QString> failure;
    try {
        auto starting = CliServices::start(options, toast);
        co_await std::move(starting);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        CliOutput::error(QStringLiteral("vantle: could not start: ") + *failure);
        *status = int(CliExit::failed);
    } else {
        CliCommands commands(arguments, output);
        auto running = commands.run();
        *status = int(co_await std::move(running));
        auto flushing = CliServices::flush();
        co_await std::move(flushing);
    }
    QCoreApplication::exit(*status);
}

} // namespace

int main(int argc, char **argv)
{
    // Started by the desktop for a vantleapp: link: hand it to the waiting sign-in and end.
    switch (UrlSchemeHandOver::handOver(argc, argv)) {
    case UrlSchemeHandOver::Result::Forwarded:
        return 0;
    case UrlSchemeHandOver::Result::NoRunningInstance:
        std::fputs("vantle: no sign-in is waiting for this link\n", stderr);
        return 1;
    case UrlSchemeHandOver::Result::NoUrl:
        break;
    }

    QCoreApplication app(argc, argv);
    // The desktop app's names: the same preferences, database and keychain.
    QCoreApplication::setOrganizationName(QStringLiteral("Vantle"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantle Sync"));

    CliArguments arguments;
    try {
        arguments = CliArguments::parse(QCoreApplication::arguments().mid(1));
    } catch (const CliError &error) {
        CliOutput::error(QStringLiteral("vantle: ") + error.message());
        return int(error.status());
    }
    if (arguments.versionWanted && !arguments.helpWanted) {
        // The first line is what man-page generators and package tools read.
        const AppVersion::Info build = AppVersion::current();
        const QString text = QStringLiteral("vantle %1 (build %2)\n").arg(build.version, build.buildNumber);
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }
    if (arguments.helpWanted) {
        const CliCommandSpec *command = CliArguments::find(arguments.command);
        const QString text = command ? CliArguments::help(*command) : CliArguments::help();
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }
    if (!arguments.envFile.isEmpty())
        qputenv("VANTLE_ENV_FILE", QFileInfo(arguments.envFile).absoluteFilePath().toLocal8Bit());
    try {
        DotEnv::instance().load();
    } catch (...) {
        // Without configuration every key reads as absent, as in the app.
    }

    CliOutput output(arguments.json, arguments.verbose);
    ConsoleToastService toast(&output);
    int status = int(CliExit::failed);
    QTimer::singleShot(0, &app, [&] {
        auto running = runCommand(arguments, &output, &toast, &status);
        Q_UNUSED(running); // runs to its end and quits the application
    });
    app.exec();
    // Like the app, no orderly shutdown: what had to be written is written.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
