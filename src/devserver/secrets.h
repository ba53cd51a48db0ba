#pragma once

#include <QByteArray>
#include <QString>

namespace devserver {

// Random tokens from the system's secure generator, and their safe comparison.
namespace Secrets {

// length characters of [A-Za-z0-9].
QString randomToken(int length);
// length characters of [a-z0-9] (site pids).
QString randomLowerToken(int length);
// A random UUID in its 36-character text form.
QString randomUuid();
// Lower-case hex SHA-256 of the UTF-8 text: how tokens and secrets are stored.
QByteArray sha256Hex(const QString &text);
// Compares without an early exit, so the time taken tells nothing about the content.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
// PKCE S256: base64url(sha256(verifier)) without padding equals challenge.
bool pkceMatches(const QString &verifier, const QString &challenge);

} // namespace Secrets

} // namespace devserver
