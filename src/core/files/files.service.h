#pragma once

#include "core/files/file-hash-cache.h"
#include "core/files/ignore-file.service.h"
#include "core/models/local-file-entry.model.h"

#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// The sync engine's access to the local disk: lists a website folder with MD5 hashes under
// its ignore rules, builds and unpacks ZIP archives, downloads an archive and moves a folder
// into place. The heavy work runs on worker threads; every operation is a coroutine.
class FilesService {
public:
    // hashCache: shared by every listing so unchanged files are not read again, kept in the
    // per-user cache folder across runs by default; null reads every file every time.
    explicit FilesService(IgnoreFileService ignoreFileService = {},
        std::shared_ptr<FileHashCache> hashCache
        = std::make_shared<FileHashCache>(FileHashCache::defaultStoragePath()));
    ~FilesService();
    FilesService(const FilesService &) = delete;
    FilesService &operator=(const FilesService &) = delete;

    // rootFolder: absolute, no trailing separator.
    QCoro::Task<QList<LocalFileEntry>> getLocalFiles(QString rootFolder);
    // Returns zipPath.
    QCoro::Task<QString> createZip(QString sourceFolder, QString zipPath);
    // Strips a folder that holds every entry, unless a file lies at the top level.
    QCoro::Task<void> extractZip(QString destinationFolder, QString zipPath);
    // Strips the first segment shared by every entry that has one; top-level files do not count.
    QCoro::Task<void> extractZipPartial(QString destinationFolder, QString zipPath);
    // Plain GET without credentials; only status 200 writes savePath.
    QCoro::Task<void> downloadFile(QString savePath, QString url);
    // Moves existingPath to newPath, replacing a folder already there.
    QCoro::Task<void> renameFolder(QString newPath, QString existingPath);

private:
    IgnoreFileService m_ignoreFiles;
    std::shared_ptr<FileHashCache> m_hashCache;
};
