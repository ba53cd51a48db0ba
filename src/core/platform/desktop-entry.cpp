#include "core/platform/desktop-entry.h"

#include <QRegularExpression>
#include <algorithm>

namespace DesktopEntry {

QString execArgument(const QString &executable)
{
    // A plain path goes in as it is: simple launchers (xdg-open without a desktop) split
    // the line at blanks and do not undo quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(executable).hasMatch())
        return executable;
    // Otherwise the quoting of an Exec argument, then the escaping every string value gets.
    QString quoted = executable;
    for (const QChar reserved : {QLatin1Char('\\'), QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$')})
        quoted.replace(reserved, QStringLiteral("\\") + reserved);
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

bool fitsExecLine(const QString &executable)
{
    return std::none_of(executable.cbegin(), executable.cend(),
        [](QChar character) { return character.category() == QChar::Other_Control; });
}

QMap<QString, QString> mainGroupKeys(const QString &text)
{
    QMap<QString, QString> keys;
    bool inMainGroup = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inMainGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

} // namespace DesktopEntry
