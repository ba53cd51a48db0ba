#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

class IgnoreFileService;

// The ignore rules of one walk, worked out once for testing the children of folder after
// folder. Most patterns only ever look at one path segment ("*.log", "node_modules/",
// "/index.html"); those are tested on the child's name as the file system gives it, with no
// text conversion and no regular expression. Any other pattern, and any name that is not
// plain ASCII, is tested on the whole relative path exactly as IgnoreFileService does, so the
// answers are always the same as its answers.
class IgnoreMatcher {
public:
    IgnoreMatcher(const QStringList &patterns, const IgnoreFileService &ignoreFiles);

    // Whether the child `name` of the folder `relativeFolder` ("" for the root) is ignored.
    // That folder must be the root or one this matcher did not ignore: a pattern for folders
    // is only tested on the newest segment of a path, its parents having passed already.
    bool ignores(const QString &relativeFolder, QByteArrayView name, bool isFolder) const;

private:
    enum class Scope {
        FolderAnywhere, // "name/" on any folder
        LastSegment, // "name" on the last segment (empty for a folder's text "a/b/")
        FileAtRoot, // "/name" on a file directly in the root
    };
    struct SegmentRule {
        Scope scope;
        QByteArray glob; // "*" and "?" wildcards, everything else literal
    };
    bool ignoresByName(const QString &relativeFolder, QByteArrayView name, bool isFolder) const;
    bool ignoresByPath(
        const QString &relativeFolder, QByteArrayView name, bool isFolder, const QStringList &patterns) const;

    const IgnoreFileService &m_ignoreFiles;
    QStringList m_patterns;
    std::vector<SegmentRule> m_rules;
    QStringList m_otherPatterns; // tested on the whole path
};
