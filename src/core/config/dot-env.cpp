/*
 * Reads "KEY=value" text into a table that the rest of the program queries by key. Each load
 * replaces the whole table, so values from an earlier file do not survive.
 */
#include "core/config/dot-env.h"

#include <QFile>
#include <QStringList>

DotEnv &DotEnv::instance()
{
    static DotEnv env;
    return env;
}

void DotEnv::load()
{
    m_values.clear();
    const QByteArray override = qgetenv("VANTLE_ENV_FILE");
    QFile file(override.isEmpty() ? QStringLiteral(":/env/.env") : QString::fromLocal8Bit(override));
    if (!file.open(QIODevice::ReadOnly))
        return;
    loadFromText(QString::fromUtf8(file.readAll()));
}

void DotEnv::loadFromText(const QString &text)
{
    m_values = parse(text);
}

std::optional<QString> DotEnv::value(const QString &key) const
{
    // A key with an empty value is found and gives an empty text; only an absent key gives
    // nullopt.
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

QHash<QString, QString> DotEnv::parse(const QString &text)
{
    QHash<QString, QString> values;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines that start with it.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // One matching pair of outer quotes is removed: "a b" in quotes gives a b. The size check
        // keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        if (!key.isEmpty())
            values.insert(key, value);
    }
    return values;
}
