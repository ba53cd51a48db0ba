#pragma once

#include <QString>

class QFileDialog;

// The app's file and folder dialogs are Qt's own (offscreen they always are): a test finds the
// one on screen and answers it as a person would, through its name field and its buttons.

// The file dialog now on screen, if any.
QFileDialog *visibleFileDialog();
// Waits for a file dialog, types the path into its name field and presses its accept button
// ("Choose" or "Open"); true once the dialog has closed.
bool chooseInFileDialog(const QString &path);
// Waits for a file dialog and presses "Cancel"; true once it has closed.
bool cancelFileDialog();
