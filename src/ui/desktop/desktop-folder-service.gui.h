#pragma once

#include "core/feedback/folder.service.h"
#include "core/feedback/url-opener.interface.h"

#include <memory>

// The desktop's folder chooser and file picker (Qt's dialogs, opened without blocking the
// event loop), and the file browser reached through the system's opener.
class DesktopFolderService : public FolderService {
    Q_OBJECT
public:
    explicit DesktopFolderService(std::unique_ptr<UrlOpener> opener, QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> browse(QString initialPath) override;
    QCoro::Task<std::optional<QString>> pickFile(QString fileType) override;
    QCoro::Task<void> openFolder(QString path) override;

private:
    std::unique_ptr<UrlOpener> m_opener;
};
