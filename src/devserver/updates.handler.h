#pragma once

#include <httplib.h>

namespace devserver {

struct ServiceContext;

// The app's update feed: GET /updates/appcast.xml, the latest release's package
// (/updates/VantleSync-<version>.zip) and its release notes page. The test control
// /_test/updates sets what the feed offers.
class UpdatesHandler {
public:
    explicit UpdatesHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);

private:
    ServiceContext &m_context;
};

} // namespace devserver
