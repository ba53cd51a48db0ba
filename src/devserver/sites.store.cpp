/*
 * Keeps the site records in the SQLite table sites and turns its rows into Site values and JSON.
 * Each query runs inside m_db.with, which hands the lambda a connection and passes its result
 * back. Deleting only sets deleted_at: live, liveSite, liveSiteById and usage leave such rows out,
 * while byPid still finds them. The size is whatever the caller last recorded through
 * contentChanged; nothing here looks at the files.
 */
#include "sites.store.h"

#include "core/formats/iso-time.h"
#include "secrets.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace devserver {

namespace {

// readSite reads these by position, so a column added or moved here has to change there too.
const QString siteColumns = QStringLiteral(
    "id, account_id, pid, slug, title, size, form_notification_email, created_at, updated_at, deleted_at");

// The row must come from a query that selects siteColumns. A NULL form_notification_email or
// deleted_at becomes an empty optional, which is how liveSite recognises a site that is not
// deleted.
Site readSite(const sqlite::Statement &row)
{
    Site site;
    site.id = row.int64(0);
    site.accountId = row.int64(1);
    site.pid = row.text(2);
    site.slug = row.text(3);
    site.title = row.text(4);
    site.size = row.int64(5);
    if (!row.isNull(6))
        site.formNotificationEmail = row.text(6);
    site.createdAt = row.text(7);
    site.updatedAt = row.text(8);
    if (!row.isNull(9))
        site.deletedAt = row.text(9);
    return site;
}

QString nowText()
{
    return toIsoText(QDateTime::currentDateTimeUtc());
}

} // namespace

// "My Shop (2)!" becomes "my-shop-2-" and then "my-shop-2". A name without usable characters, such
// as "!!!", shrinks to nothing and gets "site". The cut to 60 characters comes before create adds
// a number.
QString SitesStore::slugify(const QString &name)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString slug = name.toLower().replace(others, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug.isEmpty() ? QStringLiteral("site") : slug.left(60);
}

QList<Site> SitesStore::live(qint64 accountId)
{
    return m_db.with([&](sqlite::Connection &db) {
        auto query = db.prepare(QStringLiteral("SELECT ") + siteColumns
            + QStringLiteral(" FROM sites WHERE account_id = ? AND deleted_at IS NULL ORDER BY id"));
        query.bind(1, accountId);
        QList<Site> sites;
        while (query.step())
            sites << readSite(query);
        return sites;
    });
}

// Filters the result of byPid in code, where liveSiteById puts the same conditions into its SQL.
std::optional<Site> SitesStore::liveSite(qint64 accountId, const QString &pid)
{
    auto site = byPid(pid);
    if (!site || site->accountId != accountId || site->deletedAt)
        return std::nullopt;
    return site;
}

std::optional<Site> SitesStore::liveSiteById(qint64 accountId, qint64 id)
{
    // The return type is spelled out because the lambda returns both nullopt and a Site, from
    // which no single type can be deduced.
    return m_db.with([&](sqlite::Connection &db) -> std::optional<Site> {
        auto query = db.prepare(QStringLiteral("SELECT ") + siteColumns
            + QStringLiteral(" FROM sites WHERE id = ? AND account_id = ? AND deleted_at IS NULL"));
        query.bind(1, id).bind(2, accountId);
        if (!query.step())
            return std::nullopt;
        return readSite(query);
    });
}

std::optional<Site> SitesStore::byPid(const QString &pid)
{
    return m_db.with([&](sqlite::Connection &db) -> std::optional<Site> {
        auto query = db.prepare(QStringLiteral("SELECT ") + siteColumns + QStringLiteral(" FROM sites WHERE pid = ?"));
        query.bind(1, pid);
        if (!query.step())
            return std::nullopt;
        return readSite(query);
    });
}

// The searches for a free slug and pid and the insert that depends on them share one transaction.
Site SitesStore::create(qint64 accountId, const QString &name)
{
    const QString base = slugify(name);
    return m_db.with([&](sqlite::Connection &db) {
        sqlite::Transaction transaction(db);
        auto taken = db.prepare(QStringLiteral("SELECT 1 FROM sites WHERE slug = ?"));
        QString slug = base;
        // Tries "shop", then "shop-2", "shop-3" and so on. The query does not look at deleted_at,
        // so a deleted site keeps its slug.
        for (int n = 2;; ++n) {
            taken.bind(1, slug);
            const bool exists = taken.step();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            taken.reset();
            if (!exists)
                break;
            slug = base + QLatin1Char('-') + QString::number(n);
        }
        auto pidTaken = db.prepare(QStringLiteral("SELECT 1 FROM sites WHERE pid = ?"));
        QString pid;
        // Draws again until no row has the pid, deleted sites included. The lambda in the
        // condition resets the query before the next round binds it.
        do {
            pid = Secrets::randomLowerToken(12);
            pidTaken.bind(1, pid);
        } while ([&] {
            const bool exists = pidTaken.step();
            pidTaken.reset();
            return exists;
        }());
        const QString now = nowText();
        auto insert = db.prepare(QStringLiteral("INSERT INTO sites(account_id, pid, slug, title, size, created_at, "
                                                "updated_at) VALUES(?, ?, ?, ?, 0, ?, ?)"));
        // The slug is bound twice because it is also the first title, and now twice so that both
        // times start equal.
        insert.bind(1, accountId).bind(2, pid).bind(3, slug).bind(4, slug).bind(5, now).bind(6, now);
        insert.run();
        Site site;
        // Has to be read on this connection before any other insert changes it.
        site.id = db.lastInsertRowId();
        site.accountId = accountId;
        site.pid = pid;
        site.slug = slug;
        site.title = slug;
        site.createdAt = now;
        site.updatedAt = now;
        transaction.commit();
        return site;
    });
}

// The row stays, so a deletion can be undone: false binds an empty QVariant, which stores NULL and
// makes the site live again.
void SitesStore::setDeleted(const QString &pid, bool deleted)
{
    m_db.with([&](sqlite::Connection &db) {
        auto update = db.prepare(QStringLiteral("UPDATE sites SET deleted_at = ? WHERE pid = ?"));
        update.bind(1, deleted ? QVariant(nowText()) : QVariant()).bind(2, pid);
        update.run();
    });
}

void SitesStore::contentChanged(qint64 siteId, qint64 size)
{
    m_db.with([&](sqlite::Connection &db) {
        auto update = db.prepare(QStringLiteral("UPDATE sites SET size = ?, updated_at = ? WHERE id = ?"));
        update.bind(1, size).bind(2, nowText()).bind(3, siteId);
        update.run();
    });
}

Usage SitesStore::usage(qint64 accountId)
{
    return m_db.with([&](sqlite::Connection &db) {
        // SUM over no rows is NULL, so COALESCE gives an account without live sites a storage of
        // 0. An aggregate without GROUP BY yields exactly one row, even then.
        auto query = db.prepare(QStringLiteral(
            "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM sites WHERE account_id = ? AND deleted_at IS NULL"));
        query.bind(1, accountId);
        query.step();
        return Usage {query.int64(0), query.int64(1)};
    });
}

QString SitesStore::fullUrl(const Site &site) const
{
    return QStringLiteral("https://") + site.slug + QLatin1Char('.') + m_sitesDomain;
}

// url is the bare host and full_url adds the scheme. Values that are not set appear as JSON null,
// so the keys are the same for every site.
QJsonObject SitesStore::toJson(const Site &site) const
{
    auto optional = [](const std::optional<QString> &value) { return value ? QJsonValue(*value) : QJsonValue(); };
    return {
        {"id", site.id},
        {"pid", site.pid},
        {"slug", site.slug},
        {"title", site.title},
        {"url", site.slug + QLatin1Char('.') + m_sitesDomain},
        {"full_url", fullUrl(site)},
        {"size", site.size},
        {"favicon", QJsonValue()},
        {"form_notification_email", optional(site.formNotificationEmail)},
        {"created_at", site.createdAt},
        {"updated_at", site.updatedAt},
        {"deleted_at", optional(site.deletedAt)},
    };
}

} // namespace devserver
