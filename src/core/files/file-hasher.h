#pragma once

#include "core/files/local-tree-walker.h"

#include <QString>
#include <vector>

class FileHashCache;

// Lower-case hex MD5 of a file, read in chunks; "" when it cannot be read.
QString md5OfFile(const QByteArray &absolutePath);

// The MD5 of every file walked below rootFolder, in the same order. Files whose stat the cache
// vouches for are not read; the others are hashed on all cores and, when they did not change
// while being read, go into the cache, which forgets the files below rootFolder that are gone.
// cache may be null.
std::vector<QString> hashWalkedFiles(
    const std::vector<WalkedFile> &files, FileHashCache *cache, const QByteArray &rootFolder);
