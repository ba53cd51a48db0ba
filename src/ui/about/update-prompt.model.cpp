/*
 * Puts together the texts and buttons for four moments of an update: nothing newer, an offer, a
 * finished download and a failure. Values follow the field order of the struct, so swapping two
 * string fields there would still compile and mix up the texts here.
 */
#include "ui/about/update-prompt.model.h"

#include "core/formats/format-bytes.h"

UpdatePrompt UpdatePrompt::upToDate(const QString &currentVersion)
{
    return {QStringLiteral("You're up to date!"),
        QStringLiteral("Vantle Desktop App %1 is currently the newest version available.").arg(currentVersion), {}, {},
        QStringLiteral("OK"), {}};
}

UpdatePrompt UpdatePrompt::newVersion(const UpdateOffer &offer)
{
    // One arg() call with three values fills the places in a single pass, so a "%1" inside a
    // version would not be replaced again.
    return {QStringLiteral("A new version of Vantle Desktop App is available!"),
        QStringLiteral("Vantle Desktop App %1 is now available (you have %2). Would you like to download it now? (%3)")
            .arg(offer.version, offer.currentVersion, formatBytes(double(offer.length))),
        offer.releaseNotes, offer.releaseNotesUrl, QStringLiteral("Download"), QStringLiteral("Later")};
}

UpdatePrompt UpdatePrompt::readyToInstall(const QString &version)
{
    return {QStringLiteral("Ready to Install"),
        QStringLiteral("Vantle Desktop App %1 is downloaded and verified. Your system opens its installer; follow its "
                       "steps, then start the app again.")
            .arg(version),
        {}, {}, QStringLiteral("Install and Relaunch"), QStringLiteral("Later")};
}

UpdatePrompt UpdatePrompt::error(const QString &message)
{
    return {QStringLiteral("Update Error"), message, {}, {}, QStringLiteral("OK"), {}};
}
