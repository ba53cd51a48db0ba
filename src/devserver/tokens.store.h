#pragma once

#include "service-database.store.h"

#include <QString>
#include <optional>

namespace devserver {

struct IssuedTokens {
    QString accessToken;
    QString refreshToken;
    int expiresIn = 0;
};

// Outcome of exchanging a code or a refresh token: tokens, or the OAuth error to answer.
struct GrantOutcome {
    std::optional<IssuedTokens> tokens;
    QString error; // "invalid_grant" …
    QString description; // error_description
};

// Authorization codes and bearer tokens. Only SHA-256 hashes of codes and tokens are
// stored, so a copy of service.db gives nobody a working token.
class TokensStore {
public:
    explicit TokensStore(ServiceDatabase &db)
        : m_db(db)
    {
    }

    // A new single-use code, valid 10 minutes, bound to client, redirect URI and challenge.
    QString createCode(qint64 accountId, const QString &clientId, const QString &redirectUri, const QString &challenge);
    GrantOutcome redeemCode(const QString &code, const QString &clientId, const QString &redirectUri,
        const QString &verifier, int accessTtlSeconds);
    // Issues a new pair and revokes the presented refresh token (rotation).
    GrantOutcome refresh(const QString &refreshToken, const QString &clientId, int accessTtlSeconds);
    // A token pair outside any OAuth grant (the test control that skips the dance).
    IssuedTokens issue(qint64 accountId, int accessTtlSeconds);
    // The account of a live access token.
    std::optional<qint64> accountOf(const QString &accessToken);

private:
    IssuedTokens issueLocked(sqlite::Connection &db, qint64 accountId, const QString &clientId,
        std::optional<qint64> grantId, int accessTtlSeconds);
    ServiceDatabase &m_db;
};

} // namespace devserver
