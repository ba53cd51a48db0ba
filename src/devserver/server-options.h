#pragma once

#include <QString>
#include <optional>

namespace devserver {

// The command line of vantle-devserver.
struct ServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787;
    QString dataDir; // empty: a temporary folder removed at exit
    QString accountsFile;
    QString publicUrl; // empty: http://HOST:PORT
    QString sitesDomain = QStringLiteral("vantle.test");
    int unpackDelayMs = 1500;
    int tokenTtlSeconds = 3600;
    bool autoApprove = false;
    bool normalizeNames = false;
    bool demo = false;
    bool testControls = false;
    // Larger request bodies are refused with 413 before any of them is read.
    qint64 maxUploadBytes = qint64(2) << 30; // archive and file uploads, test controls
    qint64 maxBodyBytes = qint64(1) << 20; // every other route: JSON, forms, the sinks
};

// Parses argv; on a bad or unknown option returns nothing and sets error (help: error empty).
std::optional<ServerOptions> parseServerOptions(int argc, char **argv, QString &error);
QString serverUsage();

} // namespace devserver
