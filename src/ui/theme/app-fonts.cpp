/*
 * Names the UI font family and registers its files with Qt when the system does not already offer
 * it.
 */
#include "ui/theme/app-fonts.h"

#include <QDir>
#include <QFontDatabase>

QString AppFonts::family()
{
    return QStringLiteral("Inter");
}

void AppFonts::ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the search, so a run that finds no files is not repeated by later calls.
    loaded = true;
    if (QFontDatabase::families().contains(family()))
        return;
    const QStringList folders {QStringLiteral("/usr/share/fonts/opentype/inter"),
        QStringLiteral("/usr/share/fonts/truetype/inter"), QStringLiteral(":/assets/fonts")};
    for (const QString &folder : folders) {
        const QStringList files = QDir(folder).entryList({"Inter-*.otf", "Inter-*.ttf"}, QDir::Files);
        for (const QString &file : files)
            if (!file.contains(QLatin1String("Italic")))
                QFontDatabase::addApplicationFont(QDir(folder).filePath(file));
    }
}
