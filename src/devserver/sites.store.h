#pragma once

#include "service-database.store.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace devserver {

struct Site {
    qint64 id = 0;
    qint64 accountId = 0;
    QString pid;
    QString slug;
    QString title;
    qint64 size = 0;
    std::optional<QString> formNotificationEmail;
    QString createdAt;
    QString updatedAt;
    std::optional<QString> deletedAt;
};

struct Usage {
    qint64 sites = 0;
    qint64 storage = 0;
};

// The site records (who owns which site, its slug, size and times). The content itself
// lives in SiteFilesStore.
class SitesStore {
public:
    SitesStore(ServiceDatabase &db, const QString &sitesDomain)
        : m_db(db)
        , m_sitesDomain(sitesDomain)
    {
    }

    // The account's live sites by ascending id.
    QList<Site> live(qint64 accountId);
    // A live site of the account; another account's or a deleted site is nothing.
    std::optional<Site> liveSite(qint64 accountId, const QString &pid);
    std::optional<Site> liveSiteById(qint64 accountId, qint64 id);
    // A site in any state, for the test controls.
    std::optional<Site> byPid(const QString &pid);
    // A new site with a unique slug made from name and a new random pid.
    Site create(qint64 accountId, const QString &name);
    void setDeleted(const QString &pid, bool deleted);
    // Records a change of content: the new size and updated_at = now.
    void contentChanged(qint64 siteId, qint64 size);
    Usage usage(qint64 accountId);

    QJsonObject toJson(const Site &site) const;
    // "https://<slug>.<sites-domain>"
    QString fullUrl(const Site &site) const;

    // Lower case, every run of other characters than a-z0-9 turned into one "-".
    static QString slugify(const QString &name);

private:
    ServiceDatabase &m_db;
    QString m_sitesDomain;
};

} // namespace devserver
