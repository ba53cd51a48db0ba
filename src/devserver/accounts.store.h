#pragma once

#include "service-database.store.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace devserver {

struct Plan {
    QString name;
    QString status; // "active" | "trialing" | "expired"
    qint64 sites = 0;
    qint64 storage = 0; // bytes
};

struct Account {
    qint64 id = 0;
    QString email;
    QString firstName;
    QString lastName;
    std::optional<QString> image;
    QString createdAt;
    Plan plan;
    // Set by a test control to pretend a usage; otherwise usage is computed from the sites.
    std::optional<qint64> usageSites;
    std::optional<qint64> usageStorage;
};

struct RegisteredClient {
    QString id;
    QStringList redirectUris;
};

// Accounts with their plans, and the OAuth clients allowed to ask for their tokens.
class AccountsStore {
public:
    explicit AccountsStore(ServiceDatabase &db)
        : m_db(db)
    {
    }

    // Inserts the account unless one with its e-mail exists; returns the stored id.
    qint64 ensure(const Account &account);
    std::optional<Account> byId(qint64 id);
    std::optional<Account> byEmail(const QString &email);
    QList<Account> all();
    void save(const Account &account);

    // Creates or updates a client; only the secret's hash is kept.
    void saveClient(const QString &clientId, const QString &secret, const QStringList &redirectUris);
    std::optional<RegisteredClient> client(const QString &clientId);
    bool hasClients();
    // The client exists and the secret is its own (compared in constant time).
    bool authenticateClient(const QString &clientId, const QString &secret);

private:
    ServiceDatabase &m_db;
};

Account demoAccount();

} // namespace devserver
