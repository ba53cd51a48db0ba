/*
 * Turns a QVariant into log text according to its type, calling itself for the items of lists and
 * maps. A map with a = 1.0 and b = [true, invalid] becomes {a: 1.0, b: [true, null]}.
 */
#include "logging/log-value.h"

#include <QStringList>

QString logValueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // Whole doubles keep a ".0" so they read as real numbers, as in the rest of the logs.
        if (number == static_cast<double>(static_cast<qint64>(number)))
            return QString::number(static_cast<qint64>(number)) + QStringLiteral(".0");
        // 17 significant digits are enough to read the same double back, at the price of longer
        // texts: 0.1 appears as 0.10000000000000001.
        return QString::number(number, 'g', 17);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &item : value.toList())
            items << logValueText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        const QVariantMap map = value.toMap();
        // QMap iterates in key order, so the text does not depend on the order of insertion.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            items << it.key() + QStringLiteral(": ") + logValueText(it.value());
        return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        // Strings come out without quotes, and a type that QVariant cannot convert gives an empty
        // text.
        return value.toString();
    }
}
