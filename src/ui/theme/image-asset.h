#pragma once

#include <QString>

// The packaged icons, by name.
enum class ImageAsset {
    autoDarkTheme,
    autoLightTheme,
    lightTheme,
    darkTheme,
    lightThemeCircleUpload,
    darkThemeCircleUpload,
    lightThemeBlueCircleUpload,
    lightThemeGreenCircleUpload,
    darkThemeBlueCircleUpload,
    darkThemeGreenCircleUpload,
    darkThemeLogo,
    lightThemeLogo,
    smallFolder,
    upload,
    more,
    move,
    error,
    separator,
    download,
    dropdown,
    add,
    conflict,
};

// "assets/icons/add.svg"
QString assetPath(ImageAsset asset);
// Where the packaged file is read from: ":/assets/icons/add.svg".
QString resourcePath(ImageAsset asset);
// "ImageAsset.add"
QString toString(ImageAsset asset);
// Every value, in declaration order.
QList<ImageAsset> allImageAssets();
// The resource path of any packaged file named by its asset path ("assets/images/…").
QString resourcePathOf(const QString &assetPath);
