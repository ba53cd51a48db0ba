/*
 * Decides which paths of a website folder are left out. The pattern list is the built-in defaults
 * plus the lines of the root's two ignore files, and isIgnored tries the patterns until one
 * matches, so their order does not affect the answer. A pattern's text becomes a CompiledPattern,
 * which points to one or two CompiledGlobs, and globToExpression supplies their regular
 * expressions. Both compiled forms are cached per thread, so worker threads share none of this
 * state and need no lock.
 */
#include "core/files/ignore-file.service.h"

#include "core/errors/app-exception.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"
#include "core/threads/background-work.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kGitignore = QStringLiteral(".gitignore");
const QString kVantleignore = QStringLiteral(".vantleignore");

const QString kDoubleStarSlash = QStringLiteral("<<<DOUBLESTAR_SLASH>>>");
const QString kSlashDoubleStar = QStringLiteral("<<<SLASH_DOUBLESTAR>>>");
const QString kDoubleStar = QStringLiteral("<<<DOUBLESTAR>>>");

// A compiled glob. `required` holds literal runs that every matching path contains, so most
// paths are turned away with a substring test before the expression runs; it is left empty
// when the glob holds "<" or ">", which could combine with the placeholders.
struct CompiledGlob {
    QStringList required;
    QRegularExpression expression;
};

QStringList requiredLiterals(const QString &glob)
{
    if (glob.contains(QLatin1Char('<')) || glob.contains(QLatin1Char('>')))
        return {};
    QString wildcards = glob;
    wildcards.replace(QStringLiteral("**/"), QStringLiteral("*")); // its "/" is optional
    QStringList pieces;
    QString piece;
    for (const QChar c : std::as_const(wildcards)) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

std::shared_ptr<const CompiledGlob> compiled(const QString &glob, bool anchored)
{
    // Per thread, so listings on worker threads never contend; bounded for long sessions.
    thread_local QHash<QString, std::shared_ptr<const CompiledGlob>> cache;
    // The first character keeps two meanings of one text apart: the pattern "/dist" is stored as
    // "^dist" and "dist" as "~dist".
    const QString key = (anchored ? QStringLiteral("^") : QStringLiteral("~")) + glob;
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // Dropping everything is harmless to CompiledPatterns that still use these globs, since they
    // hold shares of them.
    if (cache.size() >= 4096)
        cache.clear();
    auto entry = std::make_shared<CompiledGlob>();
    entry->required = requiredLiterals(glob);
    entry->expression = QRegularExpression(IgnoreFileService::globToExpression(glob, anchored));
    entry->expression.optimize();
    return *cache.insert(key, std::move(entry));
}

bool globMatches(const CompiledGlob &glob, const QString &path)
{
    // This test can only turn a path away. One that contains all the pieces may still have them in
    // the wrong order or place, so the expression decides.
    for (const QString &literal : glob.required) {
        if (!path.contains(literal))
            return false;
    }
    return glob.expression.match(path).hasMatch();
}

// The tests one pattern stands for, worked out once per pattern text.
struct CompiledPattern {
    bool negated = false;
    // Null unless the pattern ends in "/".
    std::shared_ptr<const CompiledGlob> folder; // the "<pattern>/**" test of a trailing "/"
    // Null for a negated pattern, so negated must be tested before this is used.
    std::shared_ptr<const CompiledGlob> main;
};

// The reference points into this thread's cache and may dangle after the next call, which can
// clear or regrow the table. Use it up first, as matchesPattern does.
const CompiledPattern &compiledPattern(const QString &pattern)
{
    thread_local QHash<QString, CompiledPattern> cache;
    auto found = cache.constFind(pattern);
    if (found != cache.constEnd())
        return *found;
    if (cache.size() >= 4096)
        cache.clear();
    CompiledPattern result;
    QString glob = pattern;
    // isIgnored changes paths the same way, so "img\old" and "img/old" are one pattern. A
    // backslash therefore cannot escape a wildcard.
    glob.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "!" only cancels: a negated pattern never ignores and never brings a path back.
    result.negated = glob.startsWith(QLatin1Char('!'));
    if (!result.negated) {
        if (glob.endsWith(QLatin1Char('/'))) {
            glob.chop(1);
            // The leading "/" stays here, so "/dist/" never matches the folder text "dist/".
            result.folder = compiled(glob + QStringLiteral("/**"), false);
        }
        // A leading "/" ties the pattern to the root: "/robots.txt" does not match
        // "blog/robots.txt", while "robots.txt" does. A "/" in the middle ties nothing, so
        // "css/old" also matches "web/css/old".
        result.main = glob.startsWith(QLatin1Char('/')) ? compiled(glob.mid(1), true) : compiled(glob, false);
    }
    return *cache.insert(pattern, std::move(result));
}

// Reads a whole ignore file as UTF-8; callers check that it exists first.
QString readUtf8File(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw osError(QStringLiteral("Cannot open file"), path, errno);
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw osError(QStringLiteral("Cannot read file"), path, error);
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    ::close(fd);
    // Decoded in one go after the loop, so a character split between two reads of 16384 bytes
    // stays whole.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Bad bytes fail the whole read. Replacement characters would quietly change patterns, and
    // files meant to be ignored would no longer be.
    if (decoder.hasError())
        throw AppException::withText(
            QStringLiteral("Failed to decode data using encoding 'utf-8', path = '%1'").arg(path));
    return text;
}

} // namespace

// These apply to every folder, whatever its ignore files say. As "!" never brings a path back, an
// ignore file cannot readmit "dist/" or "build/". ".vantleignore" is listed so that the ignore
// file is itself ignored.
const QStringList &IgnoreFileService::defaultIgnorePatterns()
{
    static const QStringList patterns {
        QStringLiteral(".DS_Store"),
        QStringLiteral(".DS_Store?"),
        QStringLiteral("._*"),
        QStringLiteral(".Spotlight-V100"),
        QStringLiteral(".Trashes"),
        QStringLiteral("ehthumbs.db"),
        QStringLiteral("Thumbs.db"),
        QStringLiteral("desktop.ini"),
        QStringLiteral(".vscode/"),
        QStringLiteral(".idea/"),
        QStringLiteral("*.swp"),
        QStringLiteral("*.swo"),
        QStringLiteral("*~"),
        QStringLiteral("*.log"),
        QStringLiteral("npm-debug.log*"),
        QStringLiteral("yarn-debug.log*"),
        QStringLiteral("yarn-error.log*"),
        QStringLiteral("node_modules/"),
        QStringLiteral("bower_components/"),
        QStringLiteral("dist/"),
        QStringLiteral("build/"),
        QStringLiteral(".cache/"),
        QStringLiteral(".git/"),
        QStringLiteral(".svn/"),
        QStringLiteral(".hg/"),
        QStringLiteral(".vantleignore"),
    };
    return patterns;
}

// Every pattern in this text is among the defaults too, so a user who deletes a line from the
// written file does not end the ignoring. A new pattern meant for all folders belongs in
// defaultIgnorePatterns.
const QString &IgnoreFileService::defaultVantleignoreContent()
{
    static const QString text = QStringLiteral("# Vantle ignore file\n"
                                               "# Files and directories listed here will be ignored during sync\n"
                                               "\n"
                                               "# OS files\n"
                                               ".DS_Store\n"
                                               ".DS_Store?\n"
                                               "._*\n"
                                               ".Spotlight-V100\n"
                                               ".Trashes\n"
                                               "ehthumbs.db\n"
                                               "Thumbs.db\n"
                                               "\n"
                                               "# Editor files\n"
                                               ".vscode/\n"
                                               ".idea/\n"
                                               "*.swp\n"
                                               "*.swo\n"
                                               "*~\n"
                                               "\n"
                                               "# Logs\n"
                                               "*.log\n"
                                               "npm-debug.log*\n"
                                               "yarn-debug.log*\n"
                                               "yarn-error.log*\n"
                                               "\n"
                                               "# Dependencies\n"
                                               "node_modules/\n");
    return text;
}

QCoro::Task<QStringList> IgnoreFileService::readIgnorePatterns(QString rootFolder) const
{
    // The lambda works on a copy of the service, so this object may be gone before the worker
    // runs.
    auto reading = runInBackground([service = *this, rootFolder] { return service.readIgnorePatternsNow(rootFolder); });
    co_return co_await reading;
}

QStringList IgnoreFileService::readIgnorePatternsNow(const QString &rootFolder) const
{
    QStringList patterns = defaultIgnorePatterns();
    // Only the two files directly in rootFolder are read; a .gitignore in a subfolder has no
    // effect. A missing file adds nothing, but one that exists and cannot be read or decoded
    // throws.
    for (const QString &name : {kGitignore, kVantleignore}) {
        const QString path = rootFolder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            patterns << parseIgnoreContent(readUtf8File(path));
    }
    return patterns;
}

QCoro::Task<void> IgnoreFileService::ensureVantleignoreExists(QString rootFolder) const
{
    auto writing = runInBackground([service = *this, rootFolder] { service.ensureVantleignoreExistsNow(rootFolder); });
    co_await writing;
}

void IgnoreFileService::ensureVantleignoreExistsNow(const QString &rootFolder) const
{
    const QString gitignore = rootFolder + QLatin1Char('/') + kGitignore;
    const QString vantleignore = rootFolder + QLatin1Char('/') + kVantleignore;
    // Either file is enough: a folder with just a .gitignore gets no .vantleignore.
    if (QFileInfo(gitignore).isFile() || QFileInfo(vantleignore).isFile())
        return;
    PartFile file(vantleignore);
    if (!file.open() || !file.write(defaultVantleignoreContent().toUtf8()) || !file.commit())
        throw AppException::withText(
            QStringLiteral("Cannot write file, path = '%1' (%2)").arg(vantleignore, qt_error_string(errno)));
}

bool IgnoreFileService::isIgnored(const QString &relativePath, const QStringList &patterns) const
{
    if (patterns.isEmpty())
        return false;
    QString path = relativePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The first match settles it, since no later pattern can undo it.
    for (const QString &pattern : patterns) {
        if (matchesPattern(path, pattern))
            return true;
    }
    return false;
}

QStringList IgnoreFileService::parseIgnoreContent(const QString &content) const
{
    QStringList patterns;
    for (const QString &line : content.split(QLatin1Char('\n'))) {
        // Trimming also removes the "\r" of Windows line ends, which would otherwise become part
        // of the pattern. A "#" starts a comment only at the front of a line: "*.log # old" stays
        // one whole pattern.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            patterns << trimmed;
    }
    return patterns;
}

bool IgnoreFileService::matchesPattern(const QString &path, const QString &pattern) const
{
    const CompiledPattern &compiledForm = compiledPattern(pattern);
    if (compiledForm.negated)
        return false;
    if (compiledForm.folder && globMatches(*compiledForm.folder, path))
        return true;
    return globMatches(*compiledForm.main, path);
}

// Takes the glob as it stands: "!", a trailing "/" and backslashes get no special treatment here,
// as that is the work of compiledPattern. For an anchored glob the leading "/" must already be
// gone.
bool IgnoreFileService::matchGlob(const QString &path, const QString &glob, bool anchored) const
{
    return globMatches(*compiled(glob, anchored), path);
}

QString IgnoreFileService::globToExpression(const QString &glob, bool anchored)
{
    QString protectedGlob = glob;
    protectedGlob.replace(QStringLiteral("**/"), kDoubleStarSlash);
    protectedGlob.replace(QStringLiteral("/**"), kSlashDoubleStar);
    protectedGlob.replace(QStringLiteral("**"), kDoubleStar);

    static const QString special = QStringLiteral(".+^${}()|[]\\");
    QString converted;
    // Escaping at most doubles the length, so the loop below does not have to grow the string.
    converted.reserve(protectedGlob.size() * 2);
    for (const QChar c : std::as_const(protectedGlob)) {
        if (special.contains(c))
            converted += QLatin1Char('\\');
        converted += c;
    }
    converted.replace(QLatin1Char('*'), QStringLiteral("[^/]*"));
    converted.replace(QLatin1Char('?'), QStringLiteral("[^/]"));
    converted.replace(kDoubleStarSlash, QStringLiteral("(.*/)?"));
    converted.replace(kSlashDoubleStar, QStringLiteral("/.*"));
    converted.replace(kDoubleStar, QStringLiteral(".*"));
    // Unanchored, the match may begin at the start or after any "/": "*.log" becomes
    // "(^|/)[^/]*\.log$" and matches "logs/app.log". Both forms must reach the end of the path, so
    // "*.log" does not match "app.log.txt".
    return anchored ? QStringLiteral("^") + converted + QStringLiteral("$")
                    : QStringLiteral("(^|/)") + converted + QStringLiteral("$");
}
