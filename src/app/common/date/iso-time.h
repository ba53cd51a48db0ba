#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// ISO 8601 texts shared by the database and the logs: date "T" time with
// milliseconds, "Z" for UTC, and no zone at all for local time.
QString toIsoText(const QDateTime &time);
// Reads what toIsoText writes and the other ISO 8601 date-time forms: "+hh:mm" offsets,
// a blank instead of "T", the basic form without separators, a date alone (midnight),
// and any number of fraction digits (cut to milliseconds).
std::optional<QDateTime> parseIsoText(const QString &text);
