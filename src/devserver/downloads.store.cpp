/*
 * Keeps archives on disk behind random, expiring tokens. publish moves a file into the downloads
 * folder and returns its token, archiveOf turns a token back into a path until it expires, and old
 * entries are purged at start and before each publish. Separately, a map in memory, guarded by a
 * mutex, holds at most one waiting archive per pid.
 */
#include "downloads.store.h"

#include "secrets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace devserver {

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

DownloadsStore::DownloadsStore(ServiceDatabase &db, const QString &dataDir, std::atomic<int> &ttlSeconds)
    : m_db(db)
    , m_dir(dataDir + QStringLiteral("/downloads"))
    , m_ttlSeconds(ttlSeconds)
{
    QDir().mkpath(m_dir);
    purgeExpired();
}

// Moves zipFile, so the caller's path is gone on success; if the rename fails, it returns an empty
// string and adds no row. The table gets only the token's hash, never the token.
QString DownloadsStore::publish(const QString &zipFile)
{
    purgeExpired();
    const QString token = Secrets::randomToken(40);
    const QString file = m_dir + QLatin1Char('/') + Secrets::randomLowerToken(24) + QStringLiteral(".zip");
    if (!QFile::rename(zipFile, file))
        return {};
    m_db.with([&](sqlite::Connection &db) {
        auto insert = db.prepare(QStringLiteral("INSERT INTO downloads(hash, file, expires_at) VALUES(?, ?, ?)"));
        // A lifetime of 300 seconds adds 300000 ms; the cast comes before the multiplication so
        // that a long one does not overflow int.
        insert.bind(1, QString::fromLatin1(Secrets::sha256Hex(token)))
            .bind(2, file)
            .bind(3, nowMs() + qint64(m_ttlSeconds.load()) * 1000);
        insert.run();
    });
    return token;
}

std::optional<QString> DownloadsStore::archiveOf(const QString &token)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{40}$"));
    if (!shape.match(token).hasMatch())
        return std::nullopt;
    const QByteArray offered = Secrets::sha256Hex(token);
    return m_db.with([&](sqlite::Connection &db) -> std::optional<QString> {
        auto query = db.prepare(QStringLiteral("SELECT hash, file, expires_at FROM downloads WHERE hash = ?"));
        query.bind(1, QString::fromLatin1(offered));
        // A link whose expires_at equals the current time is already refused.
        if (!query.step() || !Secrets::constantTimeEquals(query.text(0).toLatin1(), offered)
            || query.int64(2) <= nowMs())
            return std::nullopt;
        return query.text(1);
    });
}

void DownloadsStore::expireAll()
{
    m_db.with([&](sqlite::Connection &db) { db.exec(QStringLiteral("UPDATE downloads SET expires_at = 0")); });
}

void DownloadsStore::purgeExpired()
{
    // Expired links stay a little longer on disk: a transfer may still be streaming one.
    const qint64 horizon = nowMs() - 60 * 60 * 1000;
    // Both statements use the same horizon, so the rows deleted are the ones whose files were
    // listed.
    const QStringList files = m_db.with([&](sqlite::Connection &db) {
        QStringList stale;
        auto query = db.prepare(QStringLiteral("SELECT file FROM downloads WHERE expires_at < ?"));
        query.bind(1, horizon);
        while (query.step())
            stale << query.text(0);
        auto remove = db.prepare(QStringLiteral("DELETE FROM downloads WHERE expires_at < ?"));
        remove.bind(1, horizon);
        remove.run();
        return stale;
    });
    for (const QString &file : files)
        QFile::remove(file);
}

void DownloadsStore::setNextArchive(const QString &pid, const QString &zipFile)
{
    std::lock_guard lock(m_mutex);
    const QString previous = m_nextArchives.value(pid);
    if (!previous.isEmpty())
        QFile::remove(previous);
    m_nextArchives.insert(pid, zipFile);
}

// Taking removes the entry, so an archive is handed out once and the store no longer tracks its
// file.
std::optional<QString> DownloadsStore::takeNextArchive(const QString &pid)
{
    std::lock_guard lock(m_mutex);
    const QString file = m_nextArchives.take(pid);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

} // namespace devserver
