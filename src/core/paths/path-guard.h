#pragma once

#include <QString>
#include <optional>

// The one gate for paths that come from outside (a ZIP entry, a service answer, a
// request, a user pattern) before anything is read, written or deleted with them.
namespace PathGuard {

// Whether a name from outside (a website's slug) can be one file or folder name as it is:
// not empty, not "." or "..", and free of "/", "\\", NUL and other control characters.
bool isPlainName(const QString &name);

// The path as a clean relative "/"-separated path, or nothing when it is empty,
// absolute, carries a drive letter, a backslash, a NUL or a ".." segment.
// "." and empty segments are dropped ("a//./b" is "a/b").
std::optional<QString> cleanRelative(const QString &path);

// root + the cleaned relative path, or nothing when the path is refused or would
// leave root through a symbolic link of an existing folder on the way.
std::optional<QString> resolveInside(const QString &root, const QString &relativePath);

// root + "/" + name once normalised ("." and empty segments dropped, ".." climbing one level),
// or nothing when that leaves root or is root itself, or when an existing folder or file on the
// way is a link that leads out of root. Backslashes, colons and a leading "/" are ordinary
// characters here: the name is joined to root, never taken as a path of its own.
std::optional<QString> targetInside(const QString &root, const QString &name);

} // namespace PathGuard
