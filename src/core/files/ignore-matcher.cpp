#include "core/files/ignore-matcher.h"

#include "core/files/ignore-file.service.h"

#include <QFile>

namespace {

// A glob of "*" and "?" against one segment of plain ASCII, where neither can meet a "/".
bool globMatches(const char *glob, const char *globEnd, const char *text, const char *textEnd)
{
    const char *starGlob = nullptr;
    const char *starText = nullptr;
    while (text != textEnd) {
        if (glob != globEnd && *glob == '*') {
            starGlob = ++glob;
            starText = text;
        } else if (glob != globEnd && (*glob == '?' || *glob == *text)) {
            ++glob;
            ++text;
        } else if (starGlob) {
            glob = starGlob;
            text = ++starText;
        } else {
            return false;
        }
    }
    while (glob != globEnd && *glob == '*')
        ++glob;
    return glob == globEnd;
}

bool globMatches(const QByteArray &glob, QByteArrayView text)
{
    return globMatches(
        glob.constData(), glob.constData() + glob.size(), text.constData(), text.constData() + text.size());
}

bool isPlainName(QByteArrayView name)
{
    for (const char c : name) {
        if (uchar(c) >= 0x80 || c == '\\')
            return false;
    }
    return true;
}

} // namespace

IgnoreMatcher::IgnoreMatcher(const QStringList &patterns, const IgnoreFileService &ignoreFiles)
    : m_ignoreFiles(ignoreFiles)
    , m_patterns(patterns)
{
    for (const QString &pattern : patterns) {
        QString glob = pattern;
        glob.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // "!" only cancels: such a pattern never ignores anything.
        if (glob.startsWith(QLatin1Char('!')))
            continue;
        const bool forFolders = glob.endsWith(QLatin1Char('/'));
        if (forFolders)
            glob.chop(1);
        const bool anchored = glob.startsWith(QLatin1Char('/'));
        if (anchored)
            glob.remove(0, 1);
        // "**" reaches across segments, and "<" or ">" could meet the placeholders of the
        // expression's construction: those go the long way, as does anything with a "/" left.
        const bool oneSegment = !glob.isEmpty() && !glob.contains(QLatin1Char('/'))
            && !glob.contains(QStringLiteral("**")) && !glob.contains(QLatin1Char('<'))
            && !glob.contains(QLatin1Char('>'));
        if (!oneSegment) {
            m_otherPatterns << pattern;
            continue;
        }
        const QByteArray bytes = glob.toUtf8();
        // A leading "/" stays in the folder test of "/name/", which a relative path never
        // matches; what is left is the anchored test of "name", a file at the root.
        if (forFolders && !anchored)
            m_rules.push_back({Scope::FolderAnywhere, bytes});
        m_rules.push_back({anchored ? Scope::FileAtRoot : Scope::LastSegment, bytes});
    }
}

bool IgnoreMatcher::ignores(const QString &relativeFolder, QByteArrayView name, bool isFolder) const
{
    if (m_patterns.isEmpty())
        return false;
    if (!isPlainName(name))
        return ignoresByPath(relativeFolder, name, isFolder, m_patterns);
    return ignoresByName(relativeFolder, name, isFolder)
        || (!m_otherPatterns.isEmpty() && ignoresByPath(relativeFolder, name, isFolder, m_otherPatterns));
}

bool IgnoreMatcher::ignoresByName(const QString &relativeFolder, QByteArrayView name, bool isFolder) const
{
    static const QByteArrayView noSegment;
    for (const SegmentRule &rule : m_rules) {
        switch (rule.scope) {
        case Scope::FolderAnywhere:
            if (isFolder && globMatches(rule.glob, name))
                return true;
            break;
        case Scope::LastSegment:
            // A folder is tested as "its/path/": its last segment is the empty text after the "/".
            if (globMatches(rule.glob, isFolder ? noSegment : name))
                return true;
            break;
        case Scope::FileAtRoot:
            if (!isFolder && relativeFolder.isEmpty() && globMatches(rule.glob, name))
                return true;
            break;
        }
    }
    return false;
}

bool IgnoreMatcher::ignoresByPath(
    const QString &relativeFolder, QByteArrayView name, bool isFolder, const QStringList &patterns) const
{
    const QString nameText = QString::fromLocal8Bit(name); // as QFile::decodeName reads it
    QString path = relativeFolder.isEmpty() ? nameText : relativeFolder + QLatin1Char('/') + nameText;
    if (isFolder)
        path += QLatin1Char('/');
    return m_ignoreFiles.isIgnored(path, patterns);
}
