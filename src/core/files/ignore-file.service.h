#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Decides which files and folders of a website take no part in synchronisation: the
// built-in patterns plus those of the website's root ".gitignore" and ".vantleignore".
// Stateless; compiled expressions are cached per thread, which changes no result.
class IgnoreFileService {
public:
    static const QStringList &defaultIgnorePatterns();
    // The text ensureVantleignoreExists writes into a website folder that has no ignore file.
    static const QString &defaultVantleignoreContent();

    // The built-in patterns, then those of ".gitignore", then those of ".vantleignore".
    QCoro::Task<QStringList> readIgnorePatterns(QString rootFolder) const;
    QStringList readIgnorePatternsNow(const QString &rootFolder) const; // blocking form for worker threads

    // Writes the default ".vantleignore" when the folder has neither ignore file.
    QCoro::Task<void> ensureVantleignoreExists(QString rootFolder) const;
    void ensureVantleignoreExistsNow(const QString &rootFolder) const;

    // True when at least one pattern ignores the relative path ("\" read as "/").
    bool isIgnored(const QString &relativePath, const QStringList &patterns) const;

    QStringList parseIgnoreContent(const QString &content) const;
    // path is relative and "/"-separated; a folder's path ends with "/".
    bool matchesPattern(const QString &path, const QString &pattern) const;
    bool matchGlob(const QString &path, const QString &glob, bool anchored) const;

    // The regular expression a glob stands for.
    static QString globToExpression(const QString &glob, bool anchored);
};
