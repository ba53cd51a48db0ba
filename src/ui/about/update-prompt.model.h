#pragma once

#include "core/updates/update-dialogs.interface.h"

#include <QString>
#include <QUrl>

// What one of the update framework's message dialogs says, and its buttons.
struct UpdatePrompt {
    QString title;
    QString message;
    QString notes; // release notes, plain text; empty: none
    QUrl notesUrl; // "Release Notes" link; empty: none
    QString primaryText;
    QString secondaryText; // empty: a single button

    static UpdatePrompt upToDate(const QString &currentVersion);
    static UpdatePrompt newVersion(const UpdateOffer &offer);
    static UpdatePrompt readyToInstall(const QString &version);
    static UpdatePrompt error(const QString &message);
};
