#pragma once

#include "accounts.store.h"
#include "sites.store.h"

#include <QList>
#include <QPair>
#include <httplib.h>
#include <optional>

namespace devserver {

struct ServiceContext;

// The REST API under /v1: the profile, the site list, file lists, uploads, deletions
// and download links. Every call needs a live bearer token.
class SitesApiHandler {
public:
    explicit SitesApiHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);
    // The bearer token's account, or a 401 answer.
    std::optional<Account> authenticate(const httplib::Request &req, httplib::Response &res);

private:
    // The account's live site named by the path's pid, or a 404 answer.
    std::optional<Site> siteOf(const Account &account, const httplib::Request &req, httplib::Response &res);

    void profile(const Account &account, httplib::Response &res);
    void listSites(const Account &account, httplib::Response &res);
    void listFiles(const Site &site, httplib::Response &res);
    void filesByPids(const Account &account, const httplib::Request &req, httplib::Response &res);
    void uploadArchive(const Account &account, const httplib::Request &req, httplib::Response &res,
        const httplib::ContentReader &reader);
    void uploadFiles(const Account &account, const Site &site, const httplib::Request &req, httplib::Response &res,
        const httplib::ContentReader &reader);
    void deleteFiles(const Site &site, const httplib::Request &req, httplib::Response &res);
    void downloadFiles(const Site &site, const httplib::Request &req, httplib::Response &res);
    void downloadSite(const Site &site, httplib::Response &res);
    // Packs the files (stored path, file on disk) under "<slug>/" and answers with the link.
    void answerWithArchive(const Site &site, const QList<QPair<QString, QString>> &files, httplib::Response &res);

    ServiceContext &m_context;
};

} // namespace devserver
