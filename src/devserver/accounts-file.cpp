/*
 * Turns the accounts JSON into account and client entries, all or nothing: the first bad entry
 * sets error and discards what was read before it. Accounts are read first, then clients, and
 * nothing is written to the database here.
 */
#include "accounts-file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace devserver {

std::optional<AccountsFile> readAccountsFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A bare list is a list of accounts.
    const QJsonObject root = document.isArray() ? QJsonObject {{"accounts", document.array()}} : document.object();
    // A failed parse also leaves root empty. At least one account is required, while a missing
    // clients list is accepted and gives no clients.
    if (parseError.error != QJsonParseError::NoError || root.value("accounts").toArray().isEmpty()) {
        error = path + QStringLiteral(": expected {\"accounts\": [...], \"clients\": [...]}");
        return std::nullopt;
    }
    AccountsFile result;
    for (const auto &item : root.value("accounts").toArray()) {
        const QJsonObject json = item.toObject();
        const QJsonObject plan = json.value("plan").toObject();
        // The current value is passed as the default below, so a key that is missing or of the
        // wrong type keeps the demo value. An entry with only an email gets the Pro plan with 10
        // sites; the email itself has no default and must be given.
        Account account = demoAccount(); // what the file leaves out
        account.email = json.value("email").toString();
        if (account.email.isEmpty()) {
            error = path + QStringLiteral(": every account needs an email");
            return std::nullopt;
        }
        account.firstName = json.value("first_name").toString(account.firstName);
        account.lastName = json.value("last_name").toString(account.lastName);
        // Tested first because toString() would turn a missing image into an empty string instead
        // of leaving it unset.
        if (json.value("image").isString())
            account.image = json.value("image").toString();
        account.plan.name = plan.value("name").toString(account.plan.name);
        account.plan.status = plan.value("status").toString(account.plan.status);
        account.plan.sites = plan.value("sites").toInteger(account.plan.sites);
        account.plan.storage = plan.value("storage").toInteger(account.plan.storage);
        result.accounts << account;
    }
    for (const auto &item : root.value("clients").toArray()) {
        const QJsonObject json = item.toObject();
        ClientEntry client {json.value("client_id").toString(), json.value("client_secret").toString(), {}};
        for (const auto &uri : json.value("redirect_uris").toArray())
            client.redirectUris << uri.toString();
        // A missing or empty list gets this one callback, so an entry needs only its id and
        // secret.
        if (client.redirectUris.isEmpty())
            client.redirectUris << QStringLiteral("vantleapp://callback");
        if (client.id.isEmpty() || client.secret.isEmpty()) {
            error = path + QStringLiteral(": every client needs client_id and client_secret");
            return std::nullopt;
        }
        result.clients << client;
    }
    return result;
}

} // namespace devserver
