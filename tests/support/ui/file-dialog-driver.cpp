#include "file-dialog-driver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kWaitMs = 10000;

QFileDialog *waitForFileDialog()
{
    QFileDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&dialog] { return (dialog = visibleFileDialog()) != nullptr; }, kWaitMs))
        return nullptr;
    return dialog;
}

bool press(QFileDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPointer<QPushButton> button = buttons ? buttons->button(which) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    // The click arrives through the event loop, as a person's does: a dialog that deletes
    // itself on close is then gone before anything queued behind its "finished" runs.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    const QPointer<QFileDialog> alive(dialog);
    return QTest::qWaitFor([&alive] { return !alive || !alive->isVisible(); }, kWaitMs);
}

} // namespace

QFileDialog *visibleFileDialog()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

bool chooseInFileDialog(const QString &path)
{
    QFileDialog *dialog = waitForFileDialog();
    auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name)
        return false;
    // Pasted, as a person does with a path: typed key by key, the completer of Qt's dialog
    // takes over the selection at every "/".
    name->selectAll();
    name->insert(path);
    return press(dialog, QDialogButtonBox::Open);
}

bool cancelFileDialog()
{
    QFileDialog *dialog = waitForFileDialog();
    return dialog && press(dialog, QDialogButtonBox::Cancel);
}
