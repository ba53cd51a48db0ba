/*
 * Builds the shared stores and combines what several of them know: a site's record with its
 * favicon, its content size with its database row, and measured usage with an account's overrides.
 */
#include "service-context.h"

namespace devserver {

ServiceContext::ServiceContext(const ServerOptions &opts, const QString &dir)
    : options(opts)
    , dataDir(dir)
    , db(dir + QStringLiteral("/service.db"))
    , accounts(db)
    , tokens(db)
    , sites(db, opts.sitesDomain)
    , files(dir, opts.normalizeNames)
    , downloads(db, dir, settings.downloadTtlSeconds)
    , jobs(files, settings.unpackDelayMs,
          [this](qint64 siteId, const QString &pid) {
              // The site is looked up afresh when the job reports; if the pid is gone or now has
              // another id, nothing is recorded.
              if (const auto site = sites.byPid(pid); site && site->id == siteId)
                  contentChanged(*site);
          })
    , updates(dir + QStringLiteral("/updates"))
{
    // downloadTtlSeconds has no command-line option and keeps its default of 600.
    settings.unpackDelayMs = opts.unpackDelayMs;
    settings.tokenTtlSeconds = opts.tokenTtlSeconds;
}

QJsonObject ServiceContext::siteJson(const Site &site)
{
    QJsonObject json = sites.toJson(site);
    // The first match wins, so favicon.ico hides a favicon.svg beside it.
    for (const char *name : {"favicon.ico", "favicon.png", "favicon.svg"}) {
        if (files.hasFile(site.pid, QString::fromLatin1(name))) {
            json.insert("favicon", QLatin1Char('/') + QString::fromLatin1(name));
            break;
        }
    }
    return json;
}

void ServiceContext::contentChanged(const Site &site)
{
    sites.contentChanged(site.id, files.totalSize(site.pid));
}

Usage ServiceContext::usageOf(const Account &account)
{
    Usage usage = sites.usage(account.id);
    // Each override stands alone: one may be set while the other figure stays measured.
    if (account.usageSites)
        usage.sites = *account.usageSites;
    if (account.usageStorage)
        usage.storage = *account.usageStorage;
    return usage;
}

} // namespace devserver
