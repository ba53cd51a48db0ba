/*
 * Opens the SQLite file and makes sure that its tables exist before any store uses them. Grants,
 * tokens and sites each point to an account, and the hash columns are what rows of grants, tokens
 * and downloads are unique by.
 */
#include "service-database.store.h"

#include <QFileInfo>

namespace devserver {

// The existence check has to come before the connection, which may create the file. Members are
// initialised in the order of their declaration, so m_isNew must stay declared above m_connection.
ServiceDatabase::ServiceDatabase(const QString &path)
    : m_isNew(!QFileInfo::exists(path))
    , m_connection(path)
{
    // SQLite keeps foreign key enforcement per connection, so it is switched on at every open; the
    // REFERENCES clauses depend on it.
    m_connection.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"));
    // Can run at every start, but an existing table is left as it is: a column added here does not
    // reach an older file.
    m_connection.exec(QStringLiteral(R"sql(
CREATE TABLE IF NOT EXISTS accounts(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    image TEXT,
    created_at TEXT NOT NULL,
    plan_name TEXT NOT NULL,
    plan_status TEXT NOT NULL,
    plan_sites INTEGER NOT NULL,
    plan_storage INTEGER NOT NULL,
    usage_sites INTEGER,
    usage_storage INTEGER);
CREATE TABLE IF NOT EXISTS clients(
    client_id TEXT PRIMARY KEY,
    secret_hash TEXT NOT NULL,
    redirect_uris TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS grants(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code_hash TEXT NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    client_id TEXT NOT NULL,
    redirect_uri TEXT NOT NULL,
    challenge TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens(
    hash TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    client_id TEXT,
    grant_id INTEGER,
    expires_at INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sites(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    pid TEXT NOT NULL UNIQUE,
    slug TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    form_notification_email TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT);
CREATE TABLE IF NOT EXISTS downloads(
    hash TEXT PRIMARY KEY,
    file TEXT NOT NULL,
    expires_at INTEGER NOT NULL);
)sql"));
}

} // namespace devserver
