#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// ISO 8601 texts shared by the database and the logs: date "T" time with
// milliseconds, "Z" for UTC, and no zone at all for local time.
QString toIsoText(const QDateTime &time);
// Reads what toIsoText writes, plus "+hh:mm" offsets, a blank instead of "T",
// no fraction or up to six fraction digits (microseconds are cut to milliseconds).
std::optional<QDateTime> parseIsoText(const QString &text);
