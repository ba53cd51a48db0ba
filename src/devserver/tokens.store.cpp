/*
 * Issues, exchanges and checks OAuth codes and tokens kept in the service database. A code from
 * createCode() is exchanged once by redeemCode() for an access and refresh pair; refresh() then
 * swaps the refresh token for a new pair, and accountOf() maps an access token to its account.
 * Pairs are written by issueLocked(), inside the database access its caller already holds. The
 * grant id stored with the tokens ties them to their code, so that they can be revoked together.
 */
#include "tokens.store.h"

#include "secrets.h"

#include <QDateTime>

namespace devserver {

namespace {

constexpr qint64 codeLifetimeMs = 10 * 60 * 1000;
// The product is 2,592,000,000, more than a 32-bit int can hold (2,147,483,647), so the first
// factor makes the arithmetic 64-bit.
constexpr qint64 refreshLifetimeMs = qint64(30) * 24 * 3600 * 1000;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
// Equal secrets give equal hashes, which is what allows the lookups by hash below.
QString hashOf(const QString &secret)
{
    return QString::fromLatin1(Secrets::sha256Hex(secret));
}

GrantOutcome failure(const QString &error, const QString &description)
{
    return {std::nullopt, error, description};
}

} // namespace

QString TokensStore::createCode(
    qint64 accountId, const QString &clientId, const QString &redirectUri, const QString &challenge)
{
    const QString code = Secrets::randomToken(48);
    m_db.with([&](sqlite::Connection &db) {
        // Clears out expired codes nobody redeemed. Used ones are kept, because redeemCode() needs
        // the row to recognise a second use and find the tokens to revoke.
        db.exec(QStringLiteral("DELETE FROM grants WHERE expires_at < %1 AND used = 0").arg(nowMs()));
        auto insert = db.prepare(QStringLiteral("INSERT INTO grants(code_hash, account_id, client_id, redirect_uri, "
                                                "challenge, expires_at) VALUES(?, ?, ?, ?, ?, ?)"));
        insert.bind(1, hashOf(code))
            .bind(2, accountId)
            .bind(3, clientId)
            .bind(4, redirectUri)
            .bind(5, challenge)
            .bind(6, nowMs() + codeLifetimeMs);
        insert.run();
    });
    return code;
}

GrantOutcome TokensStore::redeemCode(const QString &code, const QString &clientId, const QString &redirectUri,
    const QString &verifier, int accessTtlSeconds)
{
    return m_db.with([&](sqlite::Connection &db) -> GrantOutcome {
        // Looking the code up, marking it used and storing its tokens form one unit, so a code is
        // not spent without its pair being stored.
        sqlite::Transaction transaction(db);
        auto query = db.prepare(QStringLiteral("SELECT id, account_id, client_id, redirect_uri, challenge, expires_at, "
                                               "used FROM grants WHERE code_hash = ?"));
        query.bind(1, hashOf(code));
        if (!query.step())
            return failure(QStringLiteral("invalid_grant"), QStringLiteral("The authorization code is invalid."));
        const qint64 grantId = query.int64(0);
        const qint64 accountId = query.int64(1);
        // Checked before client, redirect URI and expiry, so a replayed code revokes its tokens
        // even if those details are wrong or the code has run out by now.
        if (query.int64(6) != 0) {
            // A code presented twice may have been stolen: withdraw what it already gave.
            auto revoke = db.prepare(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE grant_id = ?"));
            revoke.bind(1, grantId);
            revoke.run();
            // The revocation must be committed although the answer is a failure.
            transaction.commit();
            return failure(
                QStringLiteral("invalid_grant"), QStringLiteral("The authorization code has already been used."));
        }
        if (query.text(2) != clientId)
            return failure(QStringLiteral("invalid_grant"),
                QStringLiteral("The authorization code was issued to another client."));
        if (query.text(3) != redirectUri)
            return failure(QStringLiteral("invalid_grant"),
                QStringLiteral("The redirect URI does not match the authorization request."));
        if (query.int64(5) < nowMs())
            return failure(QStringLiteral("invalid_grant"), QStringLiteral("The authorization code has expired."));
        // The last check before the code is spent: a request that fails here or above leaves it
        // unused.
        if (!Secrets::pkceMatches(verifier, query.text(4)))
            return failure(QStringLiteral("invalid_grant"),
                QStringLiteral("The code verifier does not match the code challenge."));
        auto markUsed = db.prepare(QStringLiteral("UPDATE grants SET used = 1 WHERE id = ?"));
        markUsed.bind(1, grantId);
        markUsed.run();
        IssuedTokens tokens = issueLocked(db, accountId, clientId, grantId, accessTtlSeconds);
        transaction.commit();
        return {tokens, {}, {}};
    });
}

GrantOutcome TokensStore::refresh(const QString &refreshToken, const QString &clientId, int accessTtlSeconds)
{
    return m_db.with([&](sqlite::Connection &db) -> GrantOutcome {
        sqlite::Transaction transaction(db);
        auto query = db.prepare(QStringLiteral("SELECT account_id, client_id, grant_id, expires_at, revoked FROM "
                                               "tokens WHERE hash = ? AND kind = 'refresh'"));
        query.bind(1, hashOf(refreshToken));
        // One answer covers unknown, revoked, expired and foreign tokens, so the caller does not
        // learn which it was. step() comes first because the columns can be read only when there
        // is a row.
        if (!query.step() || query.int64(4) != 0 || query.int64(3) < nowMs() || query.text(1) != clientId)
            return failure(QStringLiteral("invalid_grant"), QStringLiteral("The refresh token is invalid."));
        const qint64 accountId = query.int64(0);
        // The grant id passes to the new pair, so replaying the original code still revokes tokens
        // obtained through later refreshes. It is null for pairs made by issue().
        const std::optional<qint64> grantId = query.isNull(2) ? std::nullopt : std::optional<qint64>(query.int64(2));
        // Only the refresh token is withdrawn; the access token issued with it lives on until its
        // own expiry.
        auto revoke = db.prepare(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE hash = ?"));
        revoke.bind(1, hashOf(refreshToken));
        revoke.run();
        IssuedTokens tokens = issueLocked(db, accountId, clientId, grantId, accessTtlSeconds);
        transaction.commit();
        return {tokens, {}, {}};
    });
}

IssuedTokens TokensStore::issue(qint64 accountId, int accessTtlSeconds)
{
    return m_db.with(
        [&](sqlite::Connection &db) { return issueLocked(db, accountId, {}, std::nullopt, accessTtlSeconds); });
}

IssuedTokens TokensStore::issueLocked(sqlite::Connection &db, qint64 accountId, const QString &clientId,
    std::optional<qint64> grantId, int accessTtlSeconds)
{
    // The plain tokens exist only in this return value, since the rows below hold their hashes.
    IssuedTokens tokens {Secrets::randomToken(64), Secrets::randomToken(64), accessTtlSeconds};
    auto insert = db.prepare(QStringLiteral(
        "INSERT INTO tokens(hash, kind, account_id, client_id, grant_id, expires_at) VALUES(?, ?, ?, ?, ?, ?)"));
    const QVariant client = clientId.isEmpty() ? QVariant() : QVariant(clientId);
    // Lifetimes are in seconds, expiry in milliseconds: 3600 becomes 3,600,000 added to the
    // present time. The cast keeps long lifetimes from overflowing an int.
    insert.bind(1, hashOf(tokens.accessToken))
        .bind(2, "access")
        .bind(3, accountId)
        .bind(4, client)
        .bind(5, grantId)
        .bind(6, nowMs() + qint64(accessTtlSeconds) * 1000);
    insert.run();
    // The same statement is bound again for the refresh token, whose lifetime is fixed and does
    // not follow accessTtlSeconds.
    insert.bind(1, hashOf(tokens.refreshToken))
        .bind(2, "refresh")
        .bind(3, accountId)
        .bind(4, client)
        .bind(5, grantId)
        .bind(6, nowMs() + refreshLifetimeMs);
    insert.run();
    return tokens;
}

std::optional<qint64> TokensStore::accountOf(const QString &accessToken)
{
    if (accessToken.isEmpty())
        return std::nullopt;
    const QByteArray offered = Secrets::sha256Hex(accessToken);
    return m_db.with([&](sqlite::Connection &db) -> std::optional<qint64> {
        // The kind is part of the query, so a refresh token presented as a bearer token finds no
        // row.
        auto query = db.prepare(QStringLiteral(
            "SELECT hash, account_id, expires_at, revoked FROM tokens WHERE hash = ? AND kind = 'access'"));
        query.bind(1, QString::fromLatin1(offered));
        if (!query.step() || !Secrets::constantTimeEquals(query.text(0).toLatin1(), offered) || query.int64(3) != 0
            || query.int64(2) <= nowMs())
            return std::nullopt;
        return query.int64(1);
    });
}

} // namespace devserver
