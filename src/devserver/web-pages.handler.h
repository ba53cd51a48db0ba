#pragma once

#include <httplib.h>

namespace devserver {

struct ServiceContext;

// Plain stand-in pages for the links the app opens in the browser (main site, account,
// billing, a site's pages, help), so nothing a developer clicks in ./dev run ends in an
// error. A site's pages list its files.
class WebPagesHandler {
public:
    explicit WebPagesHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);

private:
    ServiceContext &m_context;
};

} // namespace devserver
