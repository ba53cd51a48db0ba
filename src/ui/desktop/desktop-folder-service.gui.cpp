#include "ui/desktop/desktop-folder-service.gui.h"

#include "core/logging/app-logger.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

// Opens the dialog without blocking the event loop and yields the first chosen path, or
// nothing when it was cancelled. The choice is read in the dialog's own `finished` handler,
// and the dialog is deleted only after the awaiting coroutine has resumed: the resumption is
// queued on the dialog, so a dialog deleted on close took the answer and the resumption with it.
QCoro::Task<std::optional<QString>> firstChoiceOf(QFileDialog *dialog)
{
    auto choice = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, choice](int result) {
        const QStringList selected = dialog->selectedFiles();
        if (result == QDialog::Accepted && !selected.isEmpty())
            *choice = selected.constFirst();
    });
    const QPointer<QFileDialog> alive(dialog);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    delete alive.data();
    co_return *choice;
}

} // namespace

DesktopFolderService::DesktopFolderService(std::unique_ptr<UrlOpener> opener, QObject *parent)
    : FolderService(parent)
    , m_opener(std::move(opener))
{
}

QCoro::Task<std::optional<QString>> DesktopFolderService::browse(QString initialPath)
{
    const QString start = QDir::cleanPath(QStringLiteral("/") + initialPath);
    auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto choosing = firstChoiceOf(dialog);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!chosen)
        co_return std::nullopt;
    co_return QDir(*chosen).absolutePath();
}

QCoro::Task<std::optional<QString>> DesktopFolderService::pickFile(QString fileType)
{
    const QString filter = QStringLiteral("%1 (*.%2)").arg(fileType.toUpper(), fileType);
    auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), QDir::homePath(), filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    auto picking = firstChoiceOf(dialog);
    const std::optional<QString> chosen = co_await std::move(picking);
    if (!chosen)
        co_return std::nullopt;
    co_return QFileInfo(*chosen).absoluteFilePath();
}

QCoro::Task<void> DesktopFolderService::openFolder(QString path)
{
    auto opening = m_opener->open(QUrl::fromLocalFile(path));
    const bool opened = co_await std::move(opening);
    if (!opened)
        AppLogger::log(QStringLiteral("FolderService.openFolder refused"));
}
