#pragma once

#include <QString>
#include <QtGlobal>

// The arguments of a yes/no confirmation dialog. The colour is ARGB (0xFFF2994A), so
// that code without the GUI libraries can build a confirmation too.
struct ConfirmPopupModel {
    QString title;
    QString message;
    // true: "Cancel" on the left and the confirming button on the right.
    bool cancelFirst = false;
    QString confirmText;
    quint32 confirmColor = 0xFF3E87F8;

    bool operator==(const ConfirmPopupModel &) const = default;

    static constexpr quint32 kGreen = 0xFF27AE60;
    static constexpr quint32 kOrange = 0xFFF2994A;

    // The confirmations the app asks for; their texts are the product's own.
    static ConfirmPopupModel websiteLimitReached()
    {
        return {QStringLiteral("Website Limit Reached"),
            QStringLiteral("To create a new website, please upgrade your plan or remove an existing one."), false,
            QStringLiteral("Add Websites"), kGreen};
    }
    static ConfirmPopupModel removeWebsite()
    {
        return {QStringLiteral("Remove this website?"),
            QStringLiteral("Removing this website won't delete it from Vantle, but any progress that hasn't been "
                           "uploaded will be lost."),
            true, QStringLiteral("Remove"), kOrange};
    }
    // message: how many files go (see TransferPolicy::massDeletionText).
    static ConfirmPopupModel deleteManyFiles(const QString &message)
    {
        return {QStringLiteral("Delete these files from the website?"),
            message
                + QStringLiteral(" They were deleted or moved out of the folder on this computer; the upload "
                                 "deletes them from the live website too."),
            true, QStringLiteral("Delete"), kOrange};
    }
    static ConfirmPopupModel discardChanges(const QString &message)
    {
        return {QStringLiteral("Discard changes?"), message, true, QStringLiteral("Discard"), kOrange};
    }
};
