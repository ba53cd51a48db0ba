/*
 * Supplies the build's version and orders version strings segment by segment, splitting each
 * segment into a leading number and the text after it.
 */
#include "core/updates/app-version.h"

#include "core/threads/background-work.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace AppVersion {

namespace {

struct Segment {
    qulonglong number = 0;
    QString suffix;
};

Segment segmentOf(const QString &text)
{
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits).isDigit())
        ++digits;
    Segment segment;
    // An absurdly long run of digits saturates rather than wrapping into a small number.
    bool ok = false;
    // A segment without leading digits counts as number 0 with the whole text as its suffix.
    segment.number = digits > 0 ? text.left(digits).toULongLong(&ok) : 0;
    if (digits > 0 && !ok)
        segment.number = std::numeric_limits<qulonglong>::max();
    segment.suffix = text.mid(digits);
    return segment;
}

} // namespace

Info current()
{
    return {QStringLiteral(VANTLE_APP_VERSION), QStringLiteral(VANTLE_BUILD_NUMBER)};
}

QCoro::Task<Info> read()
{
    auto reading = runInBackground([] { return current(); });
    co_return co_await std::move(reading);
}

// Returns -1, 0 or 1, decided by the first segment that differs. Numbers compare as numbers, so
// 1.10 is above 1.9; missing segments count as 0, so 1.2 equals 1.2.0; and 1.2.0-beta comes before
// 1.2.0. Two different suffixes compare as text.
int compare(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Segment x = i < left.size() ? segmentOf(left.at(i)) : Segment {};
        const Segment y = i < right.size() ? segmentOf(right.at(i)) : Segment {};
        if (x.number != y.number)
            return x.number < y.number ? -1 : 1;
        if (x.suffix == y.suffix)
            continue;
        // The plain number is the release; anything after it came before.
        if (x.suffix.isEmpty())
            return 1;
        if (y.suffix.isEmpty())
            return -1;
        return x.suffix.compare(y.suffix) < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace AppVersion
