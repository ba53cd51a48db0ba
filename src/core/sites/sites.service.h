#pragma once

#include "core/http/http.client.h"
#include "core/models/site.model.h"
#include "core/sites/remote-file-list.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppConfig;
class MultipartBody;
class QNetworkRequest;

// What a local site record needs to be refreshed from the service's site list.
struct RemoteSiteMetadata {
    qint64 id = 0;
    QString title;
    QString url;
    QString fullUrl;
    QString slug;
    QDateTime updatedAt;
    bool operator==(const RemoteSiteMetadata &) const = default;
};

// One local file to upload and the path it gets inside the website.
struct UploadFile {
    QString localPath;
    QString path;
};

// What the service answers to an uploaded archive: the website it made or replaced. The slug
// and the addresses are the service's words, checked by whoever makes a folder name of them.
struct ArchiveReceipt {
    std::optional<qint64> siteId; // none when the answer carried no numeric id
    QString pid;
    QString slug;
    QString url;
};

// What the service answers to uploaded files: each file it stored, under the path it sent and the
// path and hash it keeps. Entries without all three (or with an empty hash) are left out; the paths
// are the service's words, contained by whoever writes with them.
struct UploadReceipt {
    struct StoredFile {
        QString localPath;
        QString remotePath;
        QString hash;
    };
    QList<StoredFile> files;
};

// What the service answers to deleted files: how many it deleted and their paths (unknown paths
// are skipped by the service, so these can be fewer than were asked for).
struct DeleteReceipt {
    int deleted = 0;
    QStringList paths;
};

// The app's client of the hosting service's REST API for websites and their files.
// It keeps no state between calls: every call reads the current access token anew.
class SitesService : public QObject {
    Q_OBJECT
public:
    // Where the bearer token comes from; empty means signed out. By default the
    // signed-in AuthService is asked at every request (it is registered after us).
    using TokenSource = std::function<QString()>;

    // The clock and the pause of the wait for an unpacked archive (tests shorten time).
    struct ReadinessClock {
        std::function<QDateTime()> now;
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
    };

    explicit SitesService(const AppConfig *config, TokenSource tokenSource = {}, QObject *parent = nullptr);

    QCoro::Task<SitesService *> init();

    QCoro::Task<QList<SiteModel>> getSites();
    QCoro::Task<QList<RemoteFileEntry>> getRemoteFiles(QString pid);
    QCoro::Task<RemoteFilesByPids> getRemoteFilesByPids(QStringList pids);
    // Creates a website from the archive, or replaces the content of website siteId (the
    // workflows report it to analytics: SiteWorkflow::uploadArchive).
    QCoro::Task<ArchiveReceipt> uploadArchive(QString zipPath, std::optional<qint64> siteId = std::nullopt);
    QCoro::Task<UploadReceipt> uploadFiles(QList<UploadFile> files, QString pid);
    QCoro::Task<DeleteReceipt> deleteRemoteFiles(QStringList paths, QString pid);
    QCoro::Task<QString> downloadFiles(QStringList paths, QString pid);
    QCoro::Task<QString> getDownloadUrl(QString pid);
    // Waits (up to 90 s, fetching every 2 s) until the service lists expectedCount files.
    QCoro::Task<QList<RemoteFileEntry>> getRemoteFilesWhenReadyAfterZipUpload(int expectedCount, QString pid);
    QCoro::Task<QHash<QString, RemoteSiteMetadata>> getRemoteSitesMetadata(QStringList pids);

    void setReadinessClock(ReadinessClock clock);

    static constexpr std::chrono::seconds kReadinessTimeout {90};
    static constexpr std::chrono::seconds kReadinessPause {2};
    // Every other JSON answer is read whole too. The largest of them, the answers to an upload
    // or a deletion, list one short member per file: a 250,000-file website fits several times.
    static constexpr qint64 kJsonAnswerMaxBytes = 64ll * 1024 * 1024;

private:
    QString _baseUrl() const;

    using Answer = HttpAnswer;

    QString token() const;
    QString requireToken() const;
    QNetworkRequest request(const QString &path, const QString &token) const;
    QNetworkRequest jsonRequest(const QString &path, const QString &token) const;
    static QString pidSegment(const QString &pid);

    QCoro::Task<Answer> send(
        QByteArray verb, QNetworkRequest request, QByteArray body = {}, qint64 maxBytes = kJsonAnswerMaxBytes);
    QCoro::Task<Answer> sendMultipart(QNetworkRequest request, MultipartBody *body);

    const AppConfig *m_config;
    TokenSource m_tokenSource;
    ReadinessClock m_clock;
};
