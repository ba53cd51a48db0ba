#pragma once

#include "accounts.store.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace devserver {

struct ClientEntry {
    QString id;
    QString secret;
    QStringList redirectUris;
};

// The --accounts file: {"accounts": [...], "clients": [...]} (see README.md).
struct AccountsFile {
    QList<Account> accounts;
    QList<ClientEntry> clients;
};

// Nothing, with error set, when the file cannot be read or is not of that shape.
std::optional<AccountsFile> readAccountsFile(const QString &path, QString &error);

} // namespace devserver
