#pragma once

#include <httplib.h>

namespace devserver {

struct ServiceContext;

// Stand-ins for PostHog (/analytics/batch/, /analytics/capture/, /batch/, /capture/) and
// Sentry (/crash/api/<project>/envelope/): they accept what the app sends and record it
// for the tests.
class SinksHandler {
public:
    explicit SinksHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);

private:
    void analytics(const httplib::Request &req, httplib::Response &res, bool batch);
    void envelope(const httplib::Request &req, httplib::Response &res);

    ServiceContext &m_context;
};

} // namespace devserver
