#pragma once

#include "core/platform/system-browser-hand-over.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FolderService;
class QWidget;
class UrlOpener;

namespace App {

inline constexpr int kWindowWidth = 446;
inline constexpr int kWindowHeight = 599;
inline constexpr char kWindowTitle[] = "Vantle Sync";

// What the host hands to the library: its window and the system facilities that tests
// replace (the browser, the folder chooser, the way the process ends).
struct Platform {
    QWidget *window = nullptr;
    // Opens the sign-in page; the desktop browser by default.
    SystemBrowserHandOver::UrlOpener browserOpener;
    // What the desktop starts for a vantleapp: link; the running executable by default.
    QString handlerExecutable;
    std::function<std::unique_ptr<UrlOpener>()> urlOpener;
    std::function<std::unique_ptr<FolderService>()> folderService;
    // Ends the process with the status, at once; _exit by default.
    std::function<void(int)> exitProcess;

    // The defaults above filled in where a field is empty.
    Platform withDefaults() const;
};

// The library's entry point: configuration, crash reporting, the window, every service,
// then the root view inside the window.
QCoro::Task<void> main(Platform platform);

// Whether the root view goes inside the crash reporter's wrapper for this DSN.
bool wrapsRootView(const std::optional<QString> &sentryDsn);

} // namespace App

// Answers the window's close button (close prevention: the window itself never closes).
// Queued activity-log lines and analytics events get one second in total to leave, then
// the process ends with status 0; nothing waits on the network beyond that.
class WindowListener : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushBoundMs = 1000;

    WindowListener(QWidget *window, std::function<void(int)> exitProcess);

    void onWindowClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> flushThenExit();
    void exitOnce();

    QPointer<QWidget> m_window;
    std::function<void(int)> m_exitProcess;
    bool m_closing = false;
    bool m_exited = false;
};
