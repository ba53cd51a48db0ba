#pragma once

#include "server-options.h"

#include <QString>
#include <QTemporaryDir>
#include <httplib.h>
#include <memory>

namespace devserver {

struct ServiceContext;
class OAuthHandler;
class SitesApiHandler;
class DownloadsHandler;
class SinksHandler;
class TestControlsHandler;
class WebPagesHandler;
class UpdatesHandler;

// The whole server: prepares the data folder, seeds accounts and the OAuth client, wires
// the handlers into httplib and serves until stop().
class DevServerApp {
public:
    explicit DevServerApp(const ServerOptions &options);
    ~DevServerApp();

    // Binds, prints "listening on http://HOST:PORT" and serves; returns the exit status.
    int run();
    // Safe from another thread.
    void stop();

private:
    bool prepare(QString &error);
    bool seedAccounts(QString &error);
    void installHooks();
    // DIR/update.env: UPDATE_PUBLIC_KEY=…, the key the app checks this server's releases with.
    void writeUpdateEnv(const QString &publicKey);
    void writeClientEnv(const QString &clientId, const QString &secret);

    ServerOptions m_options;
    std::unique_ptr<QTemporaryDir> m_temporaryData;
    QString m_dataDir;
    int m_lockFd = -1;
    std::unique_ptr<ServiceContext> m_context;
    httplib::Server m_server;
    std::unique_ptr<OAuthHandler> m_oauth;
    std::unique_ptr<SitesApiHandler> m_api;
    std::unique_ptr<DownloadsHandler> m_downloads;
    std::unique_ptr<SinksHandler> m_sinks;
    std::unique_ptr<TestControlsHandler> m_testControls;
    std::unique_ptr<WebPagesHandler> m_pages;
    std::unique_ptr<UpdatesHandler> m_updates;
    // Printed once at start when this start generated them; never logged.
    QString m_generatedClientId;
    QString m_generatedClientSecret;
};

} // namespace devserver
