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
};
