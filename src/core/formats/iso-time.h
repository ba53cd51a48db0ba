#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// ISO 8601 texts shared by the database and the logs: date "T" time with
// milliseconds, no zone at all for local time, and "Z" for any other time, which
// is written as the same instant in UTC (a "+02:00" time moves two hours back).
QString toIsoText(const QDateTime &time);
// Reads what toIsoText writes and the other ISO 8601 date-time forms: "+hh:mm" offsets,
// a blank instead of "T", the basic form without separators, a date alone (midnight),
// and any number of fraction digits (cut to milliseconds).
std::optional<QDateTime> parseIsoText(const QString &text);
