#pragma once

#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/url-opener.interface.h"

// There are no screens or dialogs to move between on the command line.
class ConsoleNavigationService : public NavigationService {
    Q_OBJECT
public:
    using NavigationService::NavigationService;
    void to(AppRoutes) override { }
    QCoro::Task<void> offAll() override { co_return; }
    void backFromPopup() override { }
};

// No folder chooser or file browser: paths are given as arguments.
class ConsoleFolderService : public FolderService {
    Q_OBJECT
public:
    using FolderService::FolderService;
    QCoro::Task<std::optional<QString>> browse(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFile(QString) override { co_return std::nullopt; }
    QCoro::Task<void> openFolder(QString) override { co_return; }
};

// Prints the address, and hands it to the desktop's opener unless told not to.
class ConsoleUrlOpener : public UrlOpener {
public:
    explicit ConsoleUrlOpener(bool openBrowser);
    QCoro::Task<bool> open(QUrl url) override;
    // The same for the sign-in page (synchronous, as the browser hand-over wants it).
    static bool openNow(const QUrl &url, bool openBrowser);

private:
    bool m_openBrowser;
};
