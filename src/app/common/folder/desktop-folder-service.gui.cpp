/*
 * Shows the folder and file choosers as coroutines: each opens its dialog, suspends until the
 * dialog's finished signal and returns an absolute path, or nothing when the user cancels. Opening
 * a folder is left to the desktop, and a refusal is logged without being reported to the caller.
 */
#include "folder/desktop-folder-service.gui.h"

#include "logging/app-logger.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<QString>> DesktopFolderService::browse(QString initialPath)
{
    // The added slash makes a relative path absolute and cleanPath folds a doubled one: on Unix
    // "home/a" and "/home/a" both give "/home/a", and an empty path gives "/".
    const QString start = QDir::cleanPath(QStringLiteral("/") + initialPath);
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QString(), start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog deletes itself on close, so the guarded pointer is tested after the wait, before
    // anything is read from it.
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return QDir(dialog->selectedFiles().constFirst()).absolutePath();
}

QCoro::Task<std::optional<QString>> DesktopFolderService::pickFile(QString fileType)
{
    // "zip" gives the filter "ZIP (*.zip)".
    const QString filter = QStringLiteral("%1 (*.%2)").arg(fileType.toUpper(), fileType);
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QString(), QDir::homePath(), filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath();
}

QCoro::Task<void> DesktopFolderService::openFolder(QString path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        AppLogger::log(QStringLiteral("FolderService.openFolder refused"));
    co_return;
}
