#pragma once

#include "folder/folder.service.h"

// The desktop's folder chooser (opened without blocking the event loop) and file browser.
class DesktopFolderService : public FolderService {
    Q_OBJECT
public:
    using FolderService::FolderService;

    QCoro::Task<std::optional<QString>> browse(QString initialPath) override;
    QCoro::Task<std::optional<QString>> pickFile(QString fileType) override;
    QCoro::Task<void> openFolder(QString path) override;
};
