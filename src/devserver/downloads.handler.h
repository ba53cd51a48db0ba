#pragma once

#include <httplib.h>

namespace devserver {

struct ServiceContext;

// GET /downloads/<token>.zip: the archive behind a download link, streamed from disk.
// The token is the authorisation, as with the real service's signed links.
class DownloadsHandler {
public:
    explicit DownloadsHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);

private:
    ServiceContext &m_context;
};

} // namespace devserver
