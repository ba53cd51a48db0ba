/*
 * Turns website records from a database row or a service answer into SiteModel values, and writes
 * them back as a row or as diagnostic text. Both kinds of input pass through RecordReader, which
 * throws at the first key it cannot read, so no half-read record gets out. readServiceFields takes
 * the twelve keys the two sources share; fromJson then adds the four local ones, while fromApiJson
 * leaves those at their defaults and checks the slug. Both factories and copyWith end in the
 * constructor, which makes a new selection flag, so the selection is never stored or carried over.
 */
#include "core/models/site.model.h"

#include "core/errors/app-exception.h"
#include "core/formats/iso-time.h"
#include "core/paths/path-guard.h"

#include <QStringList>
#include <cmath>

void SiteSelectionFlag::setValue(bool value)
{
    // Setting the same value again ends here without a signal, so two views bound to each other
    // cannot keep triggering one another.
    if (m_value == value)
        return;
    // Stored before the signal, so a slot that calls value() already sees the new state.
    m_value = value;
    Q_EMIT valueChanged(value);
}

namespace {

// Reads one record map and names the key it cannot read in its error.
class RecordReader {
public:
    explicit RecordReader(const QVariantMap &map)
        : m_map(map)
    {
    }

    qint64 integer(const QString &key) const
    {
        // An absent key gives an invalid variant, so a missing key and a null one fail alike with
        // "found null".
        const QVariant value = m_map.value(key);
        if (!isInteger(value))
            fail(key, QStringLiteral("an integer"), value);
        return value.toLongLong();
    }

    std::optional<qint64> optionalInteger(const QString &key) const
    {
        const QVariant value = m_map.value(key);
        if (value.isNull())
            return std::nullopt;
        return integer(key);
    }

    QString text(const QString &key) const
    {
        const QVariant value = m_map.value(key);
        // The type is compared rather than converted: QVariant would turn the number 5 into "5"
        // and hide a malformed record.
        if (value.typeId() != QMetaType::QString)
            fail(key, QStringLiteral("a text"), value);
        return value.toString();
    }

    std::optional<QString> optionalText(const QString &key) const
    {
        if (m_map.value(key).isNull())
            return std::nullopt;
        return text(key);
    }

    // Unlike integer(), this takes an absent or null value as 0.0. Integer types are accepted too,
    // since a whole size may arrive as one; a numeric text such as "12" is refused.
    double number(const QString &key) const
    {
        const QVariant value = m_map.value(key);
        if (value.isNull())
            return 0.0;
        if (!isInteger(value) && value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float)
            fail(key, QStringLiteral("a number"), value);
        return value.toDouble();
    }

    QDateTime time(const QString &key) const
    {
        const QString iso = text(key);
        const auto parsed = parseIsoText(iso);
        // A value that is not a text has already failed in text(), so this error is about a text
        // that does not parse, and it quotes that text.
        if (!parsed)
            fail(key, QStringLiteral("an ISO 8601 time"), iso);
        return *parsed;
    }

    std::optional<QDateTime> optionalTime(const QString &key) const
    {
        if (m_map.value(key).isNull())
            return std::nullopt;
        return time(key);
    }

    // Bool, Double and QString are left out on purpose: QVariant would convert them to a number
    // without complaint, and both integer() and the is_downloaded check rely on this being strict.
    static bool isInteger(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    }

private:
    // Never returns, so callers may use the value right after their check, as time() does with
    // *parsed. For example, an "id" holding the text "7" is reported as: "id" must be an integer,
    // found QString "7". Passing all arguments to one arg() call fills the markers in a single
    // pass, so a "%1" inside the found value stays as it is.
    [[noreturn]] static void fail(const QString &key, const QString &expected, const QVariant &value)
    {
        const QString found = value.isNull()
            ? QStringLiteral("null")
            : QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(value.typeName()), value.toString());
        throw AppException::raised(
            QStringLiteral("Invalid site record: \"%1\" must be %2, found %3").arg(key, expected, found));
    }

    // A reference, not a copy: the map must outlive the reader.
    const QVariantMap &m_map;
};

SiteModel::Fields readServiceFields(const RecordReader &reader)
{
    SiteModel::Fields fields;
    fields.id = reader.integer(QStringLiteral("id"));
    fields.pid = reader.text(QStringLiteral("pid"));
    fields.slug = reader.text(QStringLiteral("slug"));
    fields.title = reader.text(QStringLiteral("title"));
    fields.url = reader.text(QStringLiteral("url"));
    fields.fullUrl = reader.text(QStringLiteral("full_url"));
    fields.size = reader.number(QStringLiteral("size"));
    fields.favicon = reader.optionalText(QStringLiteral("favicon"));
    fields.formNotificationEmail = reader.optionalText(QStringLiteral("form_notification_email"));
    fields.createdAt = reader.time(QStringLiteral("created_at"));
    fields.updatedAt = reader.time(QStringLiteral("updated_at"));
    fields.deletedAt = reader.optionalTime(QStringLiteral("deleted_at"));
    return fields;
}

// An absent time becomes a null variant, which optionalTime() reads back as absent, so the value
// survives a round trip through the row.
QVariant isoOrNull(const std::optional<QDateTime> &time)
{
    return time ? QVariant(toIsoText(*time)) : QVariant();
}

QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// A time as the diagnostic text shows it: date, a blank, time with milliseconds, "Z" for UTC.
QString timeText(const QDateTime &time)
{
    // The time is shown in its own time spec without conversion; only UTC gets a mark, as in
    // "2024-03-05 07:08:09.012Z".
    QString text = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (time.timeSpec() == Qt::UTC)
        text += QLatin1Char('Z');
    return text;
}

QString timeText(const std::optional<QDateTime> &time)
{
    return time ? timeText(*time) : QStringLiteral("null");
}

QString textOrNullText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

// A double the way a number with a fraction is usually shown: "1234.0", "1.5".
QString doubleText(double value)
{
    // Handled first because QString::number would write "nan" or "inf", and the last step would
    // then append ".0" to it.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN")
                                 : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    const double magnitude = std::fabs(value);
    // Fixed notation is kept from 1e-6 up to, but not including, 1e21; outside that range it would
    // become a long run of zeros. Zero is excluded from the test because it is below 1e-6 but
    // should still come out as "0.0".
    if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21))
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The shortest form has just the digits needed to read the same double back, so 1234.0 gives
    // "1234" here and the point is added below, while 1.5 is left alone.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

SiteModel::SiteModel(Fields fields)
    : m_fields(std::move(fields))
    , m_isSelected(std::make_shared<SiteSelectionFlag>())
{
}

// All sixteen keys are present in the result, with null for an absent optional. is_downloaded is
// written as the integer 1 or 0 because fromJson accepts nothing but an integer there.
QVariantMap SiteModel::toJson() const
{
    return {
        {QStringLiteral("id"), m_fields.id},
        {QStringLiteral("pid"), m_fields.pid},
        {QStringLiteral("slug"), m_fields.slug},
        {QStringLiteral("title"), m_fields.title},
        {QStringLiteral("url"), m_fields.url},
        {QStringLiteral("full_url"), m_fields.fullUrl},
        {QStringLiteral("size"), m_fields.size},
        {QStringLiteral("favicon"), textOrNull(m_fields.favicon)},
        {QStringLiteral("form_notification_email"), textOrNull(m_fields.formNotificationEmail)},
        {QStringLiteral("created_at"), toIsoText(m_fields.createdAt)},
        {QStringLiteral("updated_at"), toIsoText(m_fields.updatedAt)},
        {QStringLiteral("deleted_at"), isoOrNull(m_fields.deletedAt)},
        {QStringLiteral("local_path"), textOrNull(m_fields.localPath)},
        {QStringLiteral("is_downloaded"), m_fields.isDownloaded ? 1 : 0},
        {QStringLiteral("last_sync_at"), isoOrNull(m_fields.lastSyncAt)},
        {QStringLiteral("sort"), m_fields.sort},
    };
}

SiteModel SiteModel::fromJson(const QVariantMap &row)
{
    const RecordReader reader(row);
    Fields fields = readServiceFields(reader);
    fields.localPath = reader.optionalText(QStringLiteral("local_path"));
    // Only the integer 1 marks a downloaded website; "1", true or null do not.
    const QVariant downloaded = row.value(QStringLiteral("is_downloaded"));
    // The type is checked first because toLongLong() would also turn the text "1" and true into 1.
    fields.isDownloaded = RecordReader::isInteger(downloaded) && downloaded.toLongLong() == 1;
    fields.lastSyncAt = reader.optionalTime(QStringLiteral("last_sync_at"));
    // An absent or null sort becomes 0, but one of another type still throws.
    fields.sort = static_cast<int>(reader.optionalInteger(QStringLiteral("sort")).value_or(0));
    return SiteModel(std::move(fields));
}

SiteModel SiteModel::fromApiJson(const QJsonObject &json)
{
    // JSON nulls become null variants here, so the optional readers treat them as absent, just as
    // they do for a database row.
    return fromApiJson(json.toVariantMap());
}

SiteModel SiteModel::fromApiJson(const QVariantMap &json)
{
    // A missing slug throws here; one that is present but unusable is merely cleared below, so the
    // rest of the record is kept.
    Fields fields = readServiceFields(RecordReader(json));
    // The slug names the website's folder and our temporaries: one that cannot be a single
    // plain name is not taken, so the website is listed by its title but cannot be downloaded.
    if (!PathGuard::isPlainName(fields.slug))
        fields.slug.clear();
    return SiteModel(std::move(fields));
}

SiteModel SiteModel::copyWith(const Changes &changes) const
{
    // Starting from a full copy carries over the fields Changes does not offer, such as id, size
    // and sort.
    Fields fields = m_fields;
    fields.pid = changes.pid.value_or(fields.pid);
    fields.slug = changes.slug.value_or(fields.slug);
    fields.title = changes.title.value_or(fields.title);
    fields.url = changes.url.value_or(fields.url);
    fields.fullUrl = changes.fullUrl.value_or(fields.fullUrl);
    fields.updatedAt = changes.updatedAt.value_or(fields.updatedAt);
    // The field is itself optional, so an absent change has to leave it untouched. It follows that
    // copyWith can replace localPath or lastSyncAt but not clear them: setting just isDownloaded
    // to false keeps the old path.
    if (changes.localPath)
        fields.localPath = changes.localPath;
    fields.isDownloaded = changes.isDownloaded.value_or(fields.isDownloaded);
    if (changes.lastSyncAt)
        fields.lastSyncAt = changes.lastSyncAt;
    return SiteModel(std::move(fields));
}

QString SiteModel::toString() const
{
    // The selection is read from the shared flag at call time, so the text of one record can
    // change although its fields do not.
    const QStringList lines {
        QStringLiteral("  id: %1").arg(m_fields.id),
        QStringLiteral("  pid: ") + m_fields.pid,
        QStringLiteral("  slug: ") + m_fields.slug,
        QStringLiteral("  title: ") + m_fields.title,
        QStringLiteral("  url: ") + m_fields.url,
        QStringLiteral("  fullUrl: ") + m_fields.fullUrl,
        QStringLiteral("  size: ") + doubleText(m_fields.size),
        QStringLiteral("  favicon: ") + textOrNullText(m_fields.favicon),
        QStringLiteral("  formNotificationEmail: ") + textOrNullText(m_fields.formNotificationEmail),
        QStringLiteral("  createdAt: ") + timeText(m_fields.createdAt),
        QStringLiteral("  updatedAt: ") + timeText(m_fields.updatedAt),
        QStringLiteral("  deletedAt: ") + timeText(m_fields.deletedAt),
        QStringLiteral("  localPath: ") + textOrNullText(m_fields.localPath),
        QStringLiteral("  isDownloaded: ") + boolText(m_fields.isDownloaded),
        QStringLiteral("  lastSyncAt: ") + timeText(m_fields.lastSyncAt),
        QStringLiteral("  sort: %1").arg(m_fields.sort),
        QStringLiteral("  isSelected: ") + boolText(m_isSelected->value()),
    };
    return QStringLiteral("SiteModel {\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}");
}
