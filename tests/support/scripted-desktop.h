#pragma once

#include "dev-server.h"
#include "recording-opener.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <optional>

// The desktop around a running app, played for tests that start the whole app where the real
// thing cannot run here: the browser. The file dialogs are Qt's own (file-dialog-driver.h).

// Plays the system browser: follows the approval page (the server approves at once) and
// starts the app's executable with the address it is sent back to, as the desktop would.
class ScriptedBrowser : public QObject {
public:
    DevServer *server = nullptr;
    QList<int> handOverExitCodes;

    bool open(const QUrl &url)
    {
        QTimer::singleShot(0, this, [this, url] {
            const DevServer::Reply answer = server->send("GET", url.toString(QUrl::FullyEncoded));
            const QUrl callback = QUrl::fromEncoded(answer.header("Location"));
            auto *process = new QProcess(this);
            connect(process, &QProcess::finished, this, [this, process](int code) {
                handOverExitCodes << code;
                process->deleteLater();
            });
            process->start(qEnvironmentVariable("VANTLE_HOST"), {callback.toString(QUrl::FullyEncoded)});
        });
        return true;
    }
};
