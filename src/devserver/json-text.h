#pragma once

#include <QByteArray>
#include <QString>

namespace devserver {

// JSON written straight into bytes, for answers too large to build as QJsonObjects first (a
// site's listing of hundreds of thousands of entries).
namespace JsonText {

// `text` as a JSON string, quotes included: `"` and `\` escaped, control characters as \uXXXX,
// everything else as UTF-8 (as QJsonDocument writes it).
void appendString(QByteArray &out, const QString &text);

} // namespace JsonText

} // namespace devserver
