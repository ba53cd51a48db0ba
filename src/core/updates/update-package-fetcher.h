#pragma once

#include "core/updates/appcast-item.model.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Downloads a release's package and verifies it before anything may open it. Each download
// goes into a fresh user-only folder of its own under the downloads folder (a cache of ours),
// as a new file that never replaces anything; a package that fails is removed again.
class UpdatePackageFetcher {
public:
    struct Result {
        enum class Outcome { verified, cancelled, downloadFailed, refused };
        Outcome outcome = Outcome::downloadFailed;
        QString packagePath; // the verified package
        QString reason; // why it failed or was refused
    };
    using Progress = std::function<void(qint64 received)>;

    explicit UpdatePackageFetcher(QString downloadsFolder = defaultFolder());

    // "<the app's cache>/updates".
    static QString defaultFolder();
    QString downloadsFolder() const { return m_folder; }

    // Never throws: every way it can end is in the result. Setting *cancelled stops it. Every
    // redirect must lead to https (or http on a loopback address); the package is verified
    // with publicKey, the publisher's Ed25519 key (UpdatePackageVerifier).
    QCoro::Task<Result> fetch(
        AppcastItem item, QByteArray publicKey, Progress progress, std::shared_ptr<bool> cancelled);

private:
    QString m_folder;
};
