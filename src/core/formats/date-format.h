#pragma once

#include <QDateTime>
#include <QString>

// Short texts for how long ago something happened. `now` is a parameter so that the
// texts can be checked against a fixed moment; callers leave it out.

// "just now", "5 minutes ago", "1 hour ago", "3 days ago", or the date as 05.03.2024.
QString timeAgo(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());

// "~3h ago on Mar 5, 2024 @ 4:07 PM": English month names and AM/PM whatever the
// system's locale is, so the texts read the same on every machine.
QString prettyAgoWithExact(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
