/*
 * Turns an icon's enum value into its file path, its Qt resource path or its printable name. One
 * table serves them all, indexed directly by the enum's value, and resourcePath() builds on
 * assetPath().
 */
#include "ui/theme/image-asset.h"

#include <QList>

namespace {
struct AssetName {
    const char *name;
    const char *file;
};
// Rows must stand in the enum's order, as nothing checks the names against it: add has the value
// 20 and so reads the row at index 20.
constexpr AssetName names[] = {
    {"autoDarkTheme", "auto-dark-theme"},
    {"autoLightTheme", "auto-light-theme"},
    {"lightTheme", "light-theme"},
    {"darkTheme", "dark-theme"},
    {"lightThemeCircleUpload", "light-theme-circle-upload"},
    {"darkThemeCircleUpload", "dark-theme-circle-upload"},
    {"lightThemeBlueCircleUpload", "light-theme-blue-circle-upload"},
    {"lightThemeGreenCircleUpload", "light-theme-green-circle-upload"},
    {"darkThemeBlueCircleUpload", "dark-theme-blue-circle-upload"},
    {"darkThemeGreenCircleUpload", "dark-theme-green-circle-upload"},
    {"darkThemeLogo", "dark-theme-logo"},
    {"lightThemeLogo", "light-theme-logo"},
    {"smallFolder", "small-folder"},
    {"upload", "upload"},
    {"more", "more"},
    {"move", "move"},
    {"error", "error"},
    {"separator", "separator"},
    {"download", "download"},
    {"dropdown", "dropdown"},
    {"add", "add"},
    {"conflict", "conflict"},
};
} // namespace

QString assetPath(ImageAsset asset)
{
    return QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(names[int(asset)].file));
}

QString resourcePathOf(const QString &path)
{
    return QStringLiteral(":/") + path;
}

QString resourcePath(ImageAsset asset)
{
    return resourcePathOf(assetPath(asset));
}

QString toString(ImageAsset asset)
{
    return QStringLiteral("ImageAsset.") + QLatin1String(names[int(asset)].name);
}

QList<ImageAsset> allImageAssets()
{
    QList<ImageAsset> all;
    // Relies on conflict being the last enumerator; one declared after it is left out until this
    // bound changes.
    for (int i = 0; i <= int(ImageAsset::conflict); ++i)
        all << ImageAsset(i);
    return all;
}
