/*
 * Stores accounts and OAuth clients in the service database; each method does its SQL inside one
 * m_db.with call. Whole accounts are read through accountColumns and readAccount, which must agree
 * on the column order. ensure creates an account and save changes an existing one. A client's
 * secret is hashed on the way in and checked by hashing the offered one, so it cannot be read back
 * from here.
 */
#include "accounts.store.h"

#include "core/formats/iso-time.h"
#include "secrets.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace devserver {

namespace {

// readAccount reads these by position, so a column added or moved here must be changed there too:
// plan_sites is the ninth name and is read as index 8.
const QString accountColumns = QStringLiteral(
    "id, email, first_name, last_name, image, created_at, plan_name, plan_status, plan_sites, plan_storage, "
    "usage_sites, usage_storage");

// Expects a statement whose step() has just returned a row. Column indexes start at 0 here, while
// bind() positions start at 1.
Account readAccount(const sqlite::Statement &row)
{
    Account account;
    account.id = row.int64(0);
    account.email = row.text(1);
    account.firstName = row.text(2);
    account.lastName = row.text(3);
    if (!row.isNull(4))
        account.image = row.text(4);
    account.createdAt = row.text(5);
    account.plan = {row.text(6), row.text(7), row.int64(8), row.int64(9)};
    // NULL means that no usage is pretended, which must stay distinct from a pretended usage of 0.
    if (!row.isNull(10))
        account.usageSites = row.int64(10);
    if (!row.isNull(11))
        account.usageStorage = row.int64(11);
    return account;
}

} // namespace

// Leaves id and createdAt unset: the database assigns the id, and ensure fills in the time.
Account demoAccount()
{
    Account account;
    account.email = QStringLiteral("demo@vantle.test");
    account.firstName = QStringLiteral("Demo");
    account.lastName = QStringLiteral("User");
    // 1 << 30 is 1073741824 bytes, or 1 GiB. The shift is done in 64 bits, so a larger plan would
    // not overflow an int.
    account.plan = {QStringLiteral("Pro"), QStringLiteral("active"), 10, qint64(1) << 30};
    return account;
}

// An account that exists is left untouched, even if the names or plan passed in differ from the
// stored ones; use save to change those. The usage fields of a new account are not inserted
// either.
qint64 AccountsStore::ensure(const Account &account)
{
    return m_db.with([&](sqlite::Connection &db) {
        auto find = db.prepare(QStringLiteral("SELECT id FROM accounts WHERE email = ?"));
        find.bind(1, account.email);
        if (find.step())
            return find.int64(0);
        auto insert = db.prepare(QStringLiteral(
            "INSERT INTO accounts(email, first_name, last_name, image, created_at, plan_name, plan_status, plan_sites, "
            "plan_storage) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.bind(1, account.email)
            .bind(2, account.firstName)
            .bind(3, account.lastName)
            .bind(4, account.image)
            .bind(5, account.createdAt.isEmpty() ? toIsoText(QDateTime::currentDateTimeUtc()) : account.createdAt)
            .bind(6, account.plan.name)
            .bind(7, account.plan.status)
            .bind(8, account.plan.sites)
            .bind(9, account.plan.storage);
        insert.run();
        // Read in the same call as the insert, before another insert on this connection can
        // replace the value.
        return db.lastInsertRowId();
    });
}

std::optional<Account> AccountsStore::byId(qint64 id)
{
    return m_db.with([&](sqlite::Connection &db) -> std::optional<Account> {
        auto query
            = db.prepare(QStringLiteral("SELECT ") + accountColumns + QStringLiteral(" FROM accounts WHERE id = ?"));
        query.bind(1, id);
        if (!query.step())
            return std::nullopt;
        return readAccount(query);
    });
}

std::optional<Account> AccountsStore::byEmail(const QString &email)
{
    return m_db.with([&](sqlite::Connection &db) -> std::optional<Account> {
        auto query
            = db.prepare(QStringLiteral("SELECT ") + accountColumns + QStringLiteral(" FROM accounts WHERE email = ?"));
        query.bind(1, email);
        if (!query.step())
            return std::nullopt;
        return readAccount(query);
    });
}

QList<Account> AccountsStore::all()
{
    return m_db.with([&](sqlite::Connection &db) {
        QList<Account> accounts;
        auto query
            = db.prepare(QStringLiteral("SELECT ") + accountColumns + QStringLiteral(" FROM accounts ORDER BY id"));
        while (query.step())
            accounts << readAccount(query);
        return accounts;
    });
}

// Overwrites all the listed columns, so pass an account read from the store with the changes
// applied; a freshly built one would reset the rest. The email and creation time are not written,
// so changes to them are dropped. An id that matches no row changes nothing and reports no error.
void AccountsStore::save(const Account &account)
{
    m_db.with([&](sqlite::Connection &db) {
        auto update = db.prepare(QStringLiteral(
            "UPDATE accounts SET first_name = ?, last_name = ?, image = ?, plan_name = ?, plan_status = ?, "
            "plan_sites = ?, plan_storage = ?, usage_sites = ?, usage_storage = ? WHERE id = ?"));
        update.bind(1, account.firstName)
            .bind(2, account.lastName)
            .bind(3, account.image)
            .bind(4, account.plan.name)
            .bind(5, account.plan.status)
            .bind(6, account.plan.sites)
            .bind(7, account.plan.storage)
            .bind(8, account.usageSites)
            .bind(9, account.usageStorage)
            .bind(10, account.id);
        update.run();
    });
}

void AccountsStore::saveClient(const QString &clientId, const QString &secret, const QStringList &redirectUris)
{
    // The list is kept as JSON text in a single column, and client() parses it back.
    const QString uris
        = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(redirectUris)).toJson(QJsonDocument::Compact));
    m_db.with([&](sqlite::Connection &db) {
        // For a known client_id both the secret and the redirect list are replaced; old URIs are
        // not merged with the new ones.
        auto upsert
            = db.prepare(QStringLiteral("INSERT INTO clients(client_id, secret_hash, redirect_uris) VALUES(?, ?, ?) "
                                        "ON CONFLICT(client_id) DO UPDATE SET secret_hash = excluded.secret_hash, "
                                        "redirect_uris = excluded.redirect_uris"));
        upsert.bind(1, clientId).bind(2, QString::fromLatin1(Secrets::sha256Hex(secret))).bind(3, uris);
        upsert.run();
    });
}

// Returns the id and redirect URIs only, not the secret's hash. Text that does not parse as a JSON
// array gives an empty list rather than an error.
std::optional<RegisteredClient> AccountsStore::client(const QString &clientId)
{
    return m_db.with([&](sqlite::Connection &db) -> std::optional<RegisteredClient> {
        auto query = db.prepare(QStringLiteral("SELECT redirect_uris FROM clients WHERE client_id = ?"));
        query.bind(1, clientId);
        if (!query.step())
            return std::nullopt;
        RegisteredClient client {clientId, {}};
        for (const auto &uri : QJsonDocument::fromJson(query.text(0).toUtf8()).array())
            client.redirectUris << uri.toString();
        return client;
    });
}

bool AccountsStore::hasClients()
{
    return m_db.with([](sqlite::Connection &db) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM clients")).toLongLong() > 0;
    });
}

bool AccountsStore::authenticateClient(const QString &clientId, const QString &secret)
{
    // An empty value stands for an unknown client, and the isEmpty() test below refuses it
    // whatever secret was offered.
    const QByteArray stored = m_db.with([&](sqlite::Connection &db) {
        auto query = db.prepare(QStringLiteral("SELECT secret_hash FROM clients WHERE client_id = ?"));
        query.bind(1, clientId);
        return query.step() ? query.text(0).toLatin1() : QByteArray();
    });
    // Hash even for an unknown client, so both paths take the same time.
    const QByteArray offered = Secrets::sha256Hex(secret);
    return !stored.isEmpty() && Secrets::constantTimeEquals(stored, offered);
}

} // namespace devserver
