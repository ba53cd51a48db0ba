#pragma once

#include <httplib.h>

namespace devserver {

struct ServiceContext;

// OAuth 2.0 authorization code with PKCE: the authorize page and the token endpoint.
class OAuthHandler {
public:
    explicit OAuthHandler(ServiceContext &context)
        : m_context(context)
    {
    }
    void registerRoutes(httplib::Server &server);

private:
    void authorize(const httplib::Request &req, httplib::Response &res);
    void decide(const httplib::Request &req, httplib::Response &res);
    void token(const httplib::Request &req, httplib::Response &res);

    ServiceContext &m_context;
};

} // namespace devserver
