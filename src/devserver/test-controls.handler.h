#pragma once

#include <httplib.h>

namespace devserver {

struct ServiceContext;

// /_test/… : lets tests act as "someone else on the service" and read back what the
// server saw. Registered only with --test-controls and answered only to loopback peers.
// The shapes are documented in README.md.
class TestControlsHandler {
public:
    explicit TestControlsHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);

private:
    ServiceContext &m_context;
};

} // namespace devserver
