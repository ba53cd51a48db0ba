/*
 * Carries out the account and settings commands: signing in and out, showing the profile, the root
 * folder and the log path. The methods are coroutines that await a service from CliServices and
 * then hand m_output the same result twice, as text and as a JSON document. A failure leaves as a
 * CliError holding the exit status and the message, so the lines after a throw report success
 * alone. Signing in has two routes, the browser and a token on standard input, and the second has
 * to undo its own write to the keychain when the token is turned down.
 */
#include "cli-commands.h"
#include "cli-output.h"
#include "cli-services.h"
#include "core/auth/auth.service.h"
#include "core/auth/keychain.store.h"
#include "core/errors/app-exception.h"
#include "core/formats/format-bytes.h"
#include "core/logging/user-activity-log.service.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/telemetry/analytics.service.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTextStream>
#include <QtConcurrent>
#include <cstdio>
#include <qcoro/qcorofuture.h>

namespace {

// The token as a script pipes it in: the first line, without surrounding blanks.
QString readTokenFromStandardInput()
{
    // At the end of the input readLine() gives a null string, so an empty pipe and a blank first
    // line both come back empty, which loginWithToken() turns into a usage error.
    QTextStream input(stdin);
    return input.readLine().trimmed();
}

// Builds the document that whoami prints under --json. The storage figures stay plain numbers
// here, while the text table runs them through formatBytes().
QJsonObject profileJson(const UserProfileModel &profile)
{
    // Trimming drops the joining blank when one half of the name is empty: "Ada" and "" give
    // "Ada", not "Ada ".
    return {{QStringLiteral("name"), (profile.firstName + QLatin1Char(' ') + profile.lastName).trimmed()},
        {QStringLiteral("email"), profile.email},
        {QStringLiteral("plan"),
            QJsonObject {{QStringLiteral("name"), profile.plan.name}, {QStringLiteral("status"), profile.plan.status},
                {QStringLiteral("sites"), profile.plan.sites}, {QStringLiteral("storage"), profile.plan.storage}}},
        {QStringLiteral("usage"),
            QJsonObject {
                {QStringLiteral("sites"), profile.usage.sites}, {QStringLiteral("storage"), profile.usage.storage}}},
        {QStringLiteral("limitReached"), profile.limit}};
}

} // namespace

// Signs in through the browser, or passes the whole job to loginWithToken() when --with-token is
// given.
QCoro::Task<CliExit> CliCommands::login()
{
    if (m_args.has(QStringLiteral("--with-token"))) {
        auto signingIn = loginWithToken();
        co_return co_await std::move(signingIn);
    }
    // The handler just keeps the text. The CliError is thrown below, outside the try block, so
    // this catch cannot take hold of it.
    QString failure;
    try {
        auto signingIn = CliServices::auth()->login();
        co_await std::move(signingIn);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!failure.isEmpty())
        throw CliError(CliExit::failed, QStringLiteral("Sign-in failed: ") + failure);
    // The sign-in counts as done even without a loaded profile: the text is then "Signed in." and
    // the JSON carries an empty e-mail.
    const std::optional<UserProfileModel> &profile = CliServices::auth()->userProfile();
    const QString email = profile ? profile->email : QString();
    m_output->line(email.isEmpty() ? QStringLiteral("Signed in.") : QStringLiteral("Signed in as %1.").arg(email));
    m_output->document(QJsonObject {{QStringLiteral("signedIn"), true}, {QStringLiteral("email"), email}});
    co_return CliExit::done;
}

// Stores the token first and then tests it by fetching the profile, so a rejected token has to be
// taken out again before the command fails.
QCoro::Task<CliExit> CliCommands::loginWithToken()
{
    // Reading standard input blocks until a line arrives or the pipe closes, so it runs on a pool
    // thread and the event loop stays free meanwhile.
    auto reading = QtConcurrent::run(&readTokenFromStandardInput);
    const QString token = co_await std::move(reading);
    if (token.isEmpty())
        throw CliError(CliExit::usage, QStringLiteral("No token on standard input (see vantle login --help)"));

    AuthService *auth = CliServices::auth();
    const KeychainStore keychain;
    const QString item = QString::fromLatin1(AuthService::kTokenItem);
    // This has to be read before saveToken() below, since it is what gets put back if the new
    // token fails.
    auto readingPrevious = keychain.read(item);
    const std::optional<QString> previous = co_await std::move(readingPrevious);

    auto saving = auth->saveToken(token);
    co_await std::move(saving);
    auto fetching = auth->fetchUserProfile();
    const std::optional<UserProfileModel> profile = co_await std::move(fetching);
    if (!profile) {
        // A token the service does not accept is not kept: the sign-in that was there stays.
        if (previous && !previous->isEmpty()) {
            auto restoring = auth->saveToken(*previous);
            co_await std::move(restoring);
        } else {
            // Without an earlier token there is nothing to put back, so the item is removed rather
            // than left holding the rejected token.
            auto removing = keychain.remove(item);
            co_await std::move(removing);
        }
        throw CliError(CliExit::failed, QStringLiteral("The service did not accept the token; nothing was stored"));
    }
    // Analytics may be absent, in which case the sign-in goes on without it. The user is
    // identified before the event is tracked.
    if (AnalyticsService *events = CliServices::analytics()) {
        events->identifyUser(QString::number(profile->id), profile);
        auto tracking = events->trackEvent(QStringLiteral("user_login"));
        co_await std::move(tracking);
    }
    m_output->line(QStringLiteral("Signed in as %1.").arg(profile->email));
    m_output->document(QJsonObject {{QStringLiteral("signedIn"), true}, {QStringLiteral("email"), profile->email}});
    co_return CliExit::done;
}

// The text and the document follow the awaited logout, so an exception from it passes to the
// caller before anything claims that the user is signed out.
QCoro::Task<CliExit> CliCommands::logout()
{
    auto signingOut = CliServices::auth()->logout();
    co_await std::move(signingOut);
    m_output->line(QStringLiteral("Signed out."));
    m_output->document(QJsonObject {{QStringLiteral("signedIn"), false}});
    co_return CliExit::done;
}

QCoro::Task<CliExit> CliCommands::whoami()
{
    requireSignedIn();
    AuthService *auth = CliServices::auth();
    std::optional<UserProfileModel> profile = auth->userProfile();
    // A profile the service already holds is shown as it is; a fetch happens just when there is
    // none.
    if (!profile) {
        auto fetching = auth->fetchUserProfile();
        profile = co_await std::move(fetching);
    }
    if (!profile)
        throw CliError(CliExit::failed, QStringLiteral("The profile could not be loaded from the service"));
    m_output->table({
        {QStringLiteral("Name"), (profile->firstName + QLatin1Char(' ') + profile->lastName).trimmed()},
        {QStringLiteral("E-mail"), profile->email},
        {QStringLiteral("Plan"), profile->plan.name},
        {QStringLiteral("Status"), profile->plan.status},
        {QStringLiteral("Websites"), QStringLiteral("%1 of %2").arg(profile->usage.sites).arg(profile->plan.sites)},
        {QStringLiteral("Storage"),
            QStringLiteral("%1 of %2").arg(formatBytes(profile->usage.storage), formatBytes(profile->plan.storage))},
    });
    m_output->document(profileJson(*profile));
    co_return CliExit::done;
}

// Shows the root folder when called without an argument and otherwise sets it.
// CliArguments::parse() lets at most one argument through, so first() is the whole input.
QCoro::Task<CliExit> CliCommands::root()
{
    if (m_args.args.isEmpty()) {
        auto reading = rootFolder();
        const QString folder = co_await std::move(reading);
        m_output->line(folder.isEmpty() ? QStringLiteral("No root folder set (vantle root PATH sets it).") : folder);
        // An unset folder is null in the JSON, so a script can tell it from a path without reading
        // the sentence printed as text.
        m_output->document(
            QJsonObject {{QStringLiteral("root"), folder.isEmpty() ? QJsonValue() : QJsonValue(folder)}});
        co_return CliExit::done;
    }
    const QFileInfo chosen(m_args.args.first());
    if (!chosen.isDir())
        throw CliError(CliExit::usage, QStringLiteral("%1 is not a folder").arg(m_args.args.first()));
    // The stored path must not depend on where the command was run: "../sites" given in
    // /home/me/work is saved as /home/me/sites.
    const QString folder = QDir::cleanPath(chosen.absoluteFilePath());
    auto saving = CliServices::preferences()->saveData(SharedPreferencesConstants::localFolderPath, folder);
    const bool saved = co_await std::move(saving);
    if (!saved)
        throw CliError(CliExit::failed, QStringLiteral("The root folder could not be saved"));
    m_output->line(folder);
    m_output->document(QJsonObject {{QStringLiteral("root"), folder}});
    co_return CliExit::done;
}

QCoro::Task<CliExit> CliCommands::log()
{
    auto naming = CliServices::activityLog()->getCurrentLogPath();
    const QString path = co_await std::move(naming);
    m_output->line(path);
    m_output->document(QJsonObject {{QStringLiteral("path"), path}});
    co_return CliExit::done;
}
