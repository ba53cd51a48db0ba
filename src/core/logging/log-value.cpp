#include "core/logging/log-value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <charconv>
#include <cmath>

namespace {

// The shortest decimal text that reads back as the same number ("0.1", not
// "0.10000000000000001"). Whole numbers keep a ".0" so they read as real numbers, and very
// large or very small ones take the exponent form, as numbers print in the rest of the logs.
template <typename Real> QString decimalText(Real number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const Real magnitude = std::abs(number);
    const bool plain = magnitude == 0 || (magnitude >= Real(1e-6) && magnitude < Real(1e21));
    // Wide enough for the longest plain form: 21 whole digits, or 6 zeros and 17 significant digits.
    char buffer[64];
    const auto written = std::to_chars(
        buffer, buffer + sizeof buffer, number, plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (plain) {
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
        return text;
    }
    // "1e-07" -> "1e-7": the exponent without padding zeros.
    const qsizetype exponent = text.indexOf(QLatin1Char('e')) + 2;
    while (exponent < text.size() - 1 && text.at(exponent) == QLatin1Char('0'))
        text.remove(exponent, 1);
    return text;
}

QString itemsText(const QVariantList &items, QChar open, QChar close)
{
    QStringList texts;
    for (const QVariant &item : items)
        texts << logValueText(item);
    return open + texts.join(QStringLiteral(", ")) + close;
}

QString entriesText(const QVariantMap &map)
{
    QStringList texts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        texts << it.key() + QStringLiteral(": ") + logValueText(it.value());
    return QLatin1Char('{') + texts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

QString logValueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        return decimalText(value.toDouble());
    case QMetaType::Float:
        // From the float itself: widened to double, 0.1f would print as 0.10000000149011612.
        return decimalText(value.toFloat());
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return itemsText(value.toList(), QLatin1Char('['), QLatin1Char(']'));
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return entriesText(value.toMap());
    case QMetaType::QJsonValue:
        return logValueText(value.toJsonValue().toVariant());
    case QMetaType::QJsonArray:
        return itemsText(value.toJsonArray().toVariantList(), QLatin1Char('['), QLatin1Char(']'));
    case QMetaType::QJsonObject:
        return entriesText(value.toJsonObject().toVariantMap());
    default:
        return value.toString();
    }
}
