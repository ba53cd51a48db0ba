/*
 * Pins down how ignore patterns are parsed, turned into regular expressions and matched against
 * relative paths. Tables of hand-picked cases fix the meaning of a pattern; three randomised tests
 * then hold the faster routes, matchGlob, matchesPattern and IgnoreMatcher, against slower
 * reference answers. Those references build on globToExpression or isIgnored, so a wrong
 * expression shows up in the tables, not in the random runs. The last tests use real folders for
 * reading the root ignore files and writing the default one. In the paths a trailing slash marks a
 * folder.
 */
#include "core/errors/app-exception.h"
#include "core/files/ignore-file.service.h"
#include "core/files/ignore-matcher.h"
#include "files-fixture.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Unlike fixture::writeFile this makes no folders, so the parent must exist. A failed QVERIFY
// leaves only this helper; the test is marked failed but the caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A random text of up to maxLength characters drawn from alphabet.
QString randomText(QRandomGenerator &random, const QString &alphabet, int maxLength)
{
    QString text;
    // bounded excludes its limit, so the length runs from 0 to maxLength and empty texts are drawn
    // too.
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(random.bounded(alphabet.size())));
    return text;
}
} // namespace

class IgnoreRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesPattern_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("extension at the root") << "a.log"
                                               << "*.log" << true;
        QTest::newRow("extension below") << "logs/a.log"
                                         << "*.log" << true;
        QTest::newRow("extension not at the end") << "a.log.txt"
                                                  << "*.log" << false;
        QTest::newRow("dot is literal") << "alog"
                                        << "*.log" << false;
        QTest::newRow("case-sensitive") << "README.MD"
                                        << "*.md" << false;
        QTest::newRow("star stays in one segment") << "a/b/c.js"
                                                   << "a/*.js" << false;
        QTest::newRow("unanchored glob after a slash") << "x/a/b.js"
                                                       << "a/*.js" << true;
        QTest::newRow("resource fork at the root") << "._index.html"
                                                   << "._*" << true;
        QTest::newRow("resource fork below") << "img/._a.png"
                                             << "._*" << true;
        QTest::newRow("question mark is one character") << ".DS_Storex"
                                                        << ".DS_Store?" << true;
        QTest::newRow("question mark is not a slash") << "a/txt"
                                                      << "a?txt" << false;
        QTest::newRow("question mark needs a character") << ".DS_Store"
                                                         << ".DS_Store?" << false;
        QTest::newRow("folder pattern prunes the folder") << "node_modules/"
                                                          << "node_modules/" << true;
        QTest::newRow("folder pattern at any depth") << "src/node_modules/"
                                                     << "node_modules/" << true;
        QTest::newRow("folder pattern covers files below") << "node_modules/a/b.js"
                                                           << "node_modules/" << true;
        QTest::newRow("folder pattern is not a prefix") << "node_modules2"
                                                        << "node_modules/" << false;
        QTest::newRow("plain name ignores a file") << "logs"
                                                   << "logs" << true;
        QTest::newRow("plain name ignores a file below") << "a/logs"
                                                         << "logs" << true;
        // The expression ends right after logs, so the slash of the folder text is left over and
        // the folder is still entered; the files below are then judged on their own.
        QTest::newRow("plain name leaves the folder walked") << "logs/"
                                                             << "logs" << false;
        QTest::newRow("folder form prunes") << "logs/"
                                            << "logs/" << true;
        QTest::newRow("folder form covers files") << "logs/a.txt"
                                                  << "logs/" << true;
        QTest::newRow("anchored at the root") << "index.html"
                                              << "/index.html" << true;
        QTest::newRow("anchored not below") << "sub/index.html"
                                            << "/index.html" << false;
        QTest::newRow("negation never ignores") << "keep.log"
                                                << "!keep.log" << false;
        QTest::newRow("regex characters are literal") << "a+b(1).txt"
                                                      << "a+b(1).txt" << true;
        QTest::newRow("plus is not repetition") << "aab(1).txt"
                                                << "a+b(1).txt" << false;
        QTest::newRow("anchored folder misses the folder text") << "dist/"
                                                                << "/dist/" << false;
        QTest::newRow("anchored folder misses files below") << "dist/a.js"
                                                            << "/dist/" << false;
        QTest::newRow("anchored folder matches the bare name") << "dist"
                                                               << "/dist/" << true;
        QTest::newRow("double star any depth") << "doc/x/y/z.pdf"
                                               << "doc/**/*.pdf" << true;
        QTest::newRow("double star no depth") << "doc/z.pdf"
                                              << "doc/**/*.pdf" << true;
        QTest::newRow("double star other extension") << "doc/z.txt"
                                                     << "doc/**/*.pdf" << false;
        QTest::newRow("leading double star root") << "temp"
                                                  << "**/temp" << true;
        QTest::newRow("leading double star deep") << "a/b/temp"
                                                  << "**/temp" << true;
        QTest::newRow("leading double star whole segment") << "a/btemp"
                                                           << "**/temp" << false;
        // The C++ literal is dir\*.txt; its backslash is read as a slash, not as an escape for the
        // star.
        QTest::newRow("backslash in pattern is a separator") << "dir/a.txt"
                                                             << "dir\\*.txt" << true;
        QTest::newRow("braces are literal") << "x{1}.js"
                                            << "x{1}.js" << true;
        QTest::newRow("brackets are literal") << "a.js"
                                              << "[ab].js" << false;
    }

    void matchesPattern()
    {
        QFETCH(QString, path);
        QFETCH(QString, pattern);
        QFETCH(bool, ignored);
        QCOMPARE(IgnoreFileService().matchesPattern(path, pattern), ignored);
    }

    void negationDoesNotBringBack()
    {
        const IgnoreFileService service;
        // One matching pattern is enough: *.log ignores keep.log, and a later !keep.log only fails
        // to match, it does not undo anything.
        QVERIFY(service.isIgnored(QStringLiteral("keep.log"), {QStringLiteral("*.log"), QStringLiteral("!keep.log")}));
        QVERIFY(service.isIgnored(QStringLiteral("dir\\a.log"), {QStringLiteral("dir/*.log")}));
        QVERIFY(!service.isIgnored(QStringLiteral("a.log"), {}));
    }

    void conversion_data()
    {
        QTest::addColumn<QString>("glob");
        QTest::addColumn<bool>("anchored");
        QTest::addColumn<QString>("expression");
        QTest::newRow("extension") << "*.log" << false << R"((^|/)[^/]*\.log$)";
        QTest::newRow("folder test") << "node_modules/**" << false << R"((^|/)node_modules/.*$)";
        QTest::newRow("leading double star") << "**/temp" << false << R"((^|/)(.*/)?temp$)";
        QTest::newRow("inner double star") << "doc/**/*.pdf" << false << R"((^|/)doc/(.*/)?[^/]*\.pdf$)";
        QTest::newRow("anchored") << "index.html" << true << R"(^index\.html$)";
        QTest::newRow("escaping") << "a+b(1).txt" << false << R"((^|/)a\+b\(1\)\.txt$)";
        // The backslash is escaped here because the conversion takes it as a plain character;
        // matchesPattern has turned separators into slashes beforehand.
        QTest::newRow("every special") << "^$|[x]{y}\\" << false << R"((^|/)\^\$\|\[x\]\{y\}\\$)";
        QTest::newRow("question mark") << "file?.js" << false << R"((^|/)file[^/]\.js$)";
        // Without a slash after it a double star becomes .*, which crosses slashes, so a**b also
        // matches a/x/b.
        QTest::newRow("bare double star") << "a**b" << false << R"((^|/)a.*b$)";
        QTest::newRow("slash double star first") << "/**/x" << false << R"((^|/)/(.*/)?x$)";
    }

    void conversion()
    {
        QFETCH(QString, glob);
        QFETCH(bool, anchored);
        QFETCH(QString, expression);
        QCOMPARE(IgnoreFileService::globToExpression(glob, anchored), expression);
    }

    // The cached, pre-filtered matcher must answer exactly what the plain expression answers.
    void matcherAgreesWithExpression()
    {
        const IgnoreFileService service;
        // A fixed seed makes every run draw the same cases, so a failure can be repeated.
        QRandomGenerator random(20251215);
        // Both alphabets are small and the texts short, so globs hit paths often enough to compare
        // matches and not just misses.
        const QString globAlphabet = QStringLiteral("ab/*?.<>!");
        const QString pathAlphabet = QStringLiteral("ab/.<>*");
        auto draw = [&](const QString &alphabet, int maxLength) { return randomText(random, alphabet, maxLength); };
        for (int i = 0; i < 20000; ++i) {
            const QString glob = draw(globAlphabet, 7);
            const QString path = draw(pathAlphabet, 9);
            const bool anchored = random.bounded(2) == 1;
            const bool expected
                = QRegularExpression(IgnoreFileService::globToExpression(glob, anchored)).match(path).hasMatch();
            if (service.matchGlob(path, glob, anchored) != expected)
                QFAIL(qPrintable(QStringLiteral("glob '%1' path '%2' anchored %3").arg(glob, path).arg(anchored)));
        }
    }

    // The per-pattern cache must decide exactly as the rule does step by step.
    void patternCacheAgreesWithTheRule()
    {
        const auto plainGlob = [](const QString &path, const QString &glob, bool anchored) {
            return QRegularExpression(IgnoreFileService::globToExpression(glob, anchored)).match(path).hasMatch();
        };
        const auto stepByStep = [&](const QString &path, QString pattern) {
            // This must come first, so that a pattern ending in a backslash counts as a folder
            // pattern below.
            pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const bool negated = pattern.startsWith(QLatin1Char('!'));
            if (negated)
                pattern.remove(0, 1);
            bool decided = false;
            // The pattern loses its slash for good here, so a folder pattern that fails the **
            // form goes on as a plain name: logs/ also ignores a file called logs.
            if (pattern.endsWith(QLatin1Char('/'))) {
                pattern.chop(1);
                decided = plainGlob(path, pattern + QStringLiteral("/**"), false);
            }
            // The leading slash is removed and replaced by the anchor ^; left in, it would demand
            // a slash that relative paths do not start with.
            if (!decided && pattern.startsWith(QLatin1Char('/')))
                decided = plainGlob(path, pattern.mid(1), true);
            else if (!decided)
                decided = plainGlob(path, pattern, false);
            return decided && !negated;
        };
        const IgnoreFileService service;
        QRandomGenerator random(4242);
        // The backslash and the exclamation mark are in the pattern alphabet to reach the
        // separator and negation steps; the paths have no backslash here because stepByStep does
        // not convert them.
        const QString patternAlphabet = QStringLiteral("ab/*?.!\\");
        const QString pathAlphabet = QStringLiteral("ab/.");
        auto draw = [&](const QString &alphabet, int maxLength) { return randomText(random, alphabet, maxLength); };
        for (int i = 0; i < 20000; ++i) {
            const QString pattern = draw(patternAlphabet, 6);
            const QString path = draw(pathAlphabet, 8);
            if (service.matchesPattern(path, pattern) != stepByStep(path, pattern))
                QFAIL(qPrintable(QStringLiteral("pattern '%1' path '%2'").arg(pattern, path)));
        }
    }

    // A walk tests each child by its name, folder after folder; it must ignore exactly what the
    // rules ignore for the child's whole path, for every folder the walk enters.
    void walkMatcherAgreesWithTheRules()
    {
        const IgnoreFileService service;
        QRandomGenerator random(1812);
        // é takes two bytes in UTF-8 and the matcher is given names as bytes, so a question mark
        // must still cover it as one character.
        const QString patternAlphabet = QString::fromUtf8("ab/*?.!\\é<");
        // A name is a single segment, so no slash is drawn, but stars, question marks and
        // backslashes are legal in Linux file names and are included.
        const QString nameAlphabet = QString::fromUtf8("ab.?*\\é");
        auto draw = [&](const QString &alphabet, int maxLength) { return randomText(random, alphabet, maxLength); };
        int compared = 0;
        for (int i = 0; i < 4000; ++i) {
            QStringList patterns = random.bounded(4) == 0 ? IgnoreFileService::defaultIgnorePatterns() : QStringList();
            // The loop runs down to 0 inclusive, so one to three random patterns are added: a draw
            // of 2 gives p = 2, 1, 0.
            for (int p = int(random.bounded(3)); p >= 0; --p)
                patterns << draw(patternAlphabet, 6);
            const IgnoreMatcher matcher(patterns, service);
            // A folder the walk would enter: none of its parents is ignored.
            QString folder;
            // Below an ignored folder the two may differ, as a walk never asks there, so such
            // rounds are dropped.
            bool entered = true;
            // Up to two levels; at depth 0 the folder stays empty, which stands for the root.
            for (int depth = int(random.bounded(3)); depth > 0 && entered; --depth) {
                const QString segment = QStringLiteral("a") + draw(nameAlphabet, 3);
                folder = folder.isEmpty() ? segment : folder + QLatin1Char('/') + segment;
                // The trailing slash asks about a folder; as the path grows, each parent is
                // checked before its child.
                entered = !service.isIgnored(folder + QLatin1Char('/'), patterns);
            }
            if (!entered)
                continue;
            for (int c = 0; c < 8; ++c) {
                QString name = draw(nameAlphabet, 4);
                if (name.isEmpty())
                    name = QStringLiteral("b");
                const bool isFolder = random.bounded(2) == 1;
                // isIgnored learns from the trailing slash that this is a folder, while the
                // matcher is told by a flag.
                const QString path = (folder.isEmpty() ? name : folder + QLatin1Char('/') + name)
                    + (isFolder ? QStringLiteral("/") : QString());
                if (matcher.ignores(folder, name.toUtf8(), isFolder) != service.isIgnored(path, patterns))
                    QFAIL(qPrintable(QStringLiteral("patterns '%1' path '%2'").arg(patterns.join("' '"), path)));
                ++compared;
            }
        }
        // At most 32000 comparisons are possible, 4000 rounds of 8. The lower bound catches a run
        // in which so many rounds were skipped that the test proved little.
        QVERIFY(compared > 10000);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("patterns");
        // Lines are trimmed before they are judged, so a lone CR becomes an empty line and is
        // dropped.
        QTest::newRow("blanks, comment, empty and CR lines") << "  *.tmp  \n#comment\n\n\r\n" << QStringList {"*.tmp"};
        QTest::newRow("CRLF file") << "a\r\nb/\r\n" << QStringList {"a", "b/"};
        QTest::newRow("tabs and negation") << "\t!keep.log\t" << QStringList {"!keep.log"};
        QTest::newRow("indented comment") << "   # note\nx" << QStringList {"x"};
        // The pattern keeps its backslash, which matching later reads as a separator.
        QTest::newRow("no escape syntax") << "\\#x" << QStringList {"\\#x"};
        QTest::newRow("duplicates kept in order") << "b\na\nb" << QStringList {"b", "a", "b"};
        QTest::newRow("empty") << "" << QStringList {};
    }

    void parsing()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, patterns);
        QCOMPARE(IgnoreFileService().parseIgnoreContent(content), patterns);
    }

    void readsRootIgnoreFilesInOrder()
    {
        QTemporaryDir root;
        const IgnoreFileService service;
        const QStringList builtIn = IgnoreFileService::defaultIgnorePatterns();
        // The list is spelled out in order, since the patterns read from files are appended to it
        // and the next comparisons rely on that.
        QCOMPARE(builtIn,
            QStringList({".DS_Store", ".DS_Store?", "._*", ".Spotlight-V100", ".Trashes", "ehthumbs.db", "Thumbs.db",
                "desktop.ini", ".vscode/", ".idea/", "*.swp", "*.swo", "*~", "*.log", "npm-debug.log*",
                "yarn-debug.log*", "yarn-error.log*", "node_modules/", "bower_components/", "dist/", "build/",
                ".cache/", ".git/", ".svn/", ".hg/", ".vantleignore"}));
        QCOMPARE(await(service.readIgnorePatterns(root.path())), builtIn);

        QDir(root.path()).mkpath(QStringLiteral("sub"));
        writeFile(root.filePath(QStringLiteral("sub/.gitignore")), "not-read\n");
        // Written first but expected last: the .gitignore patterns come before these whatever the
        // order of writing.
        writeFile(root.filePath(QStringLiteral(".vantleignore")), "from-vantle\n");
        writeFile(root.filePath(QStringLiteral(".gitignore")), "# git\nfrom-git\r\n/also-git\n");
        QCOMPARE(await(service.readIgnorePatterns(root.path())),
            builtIn + QStringList({"from-git", "/also-git", "from-vantle"}));
    }

    void unreadablePatternFileFails()
    {
        QTemporaryDir root;
        // The byte ff occurs in no valid UTF-8 text. One such byte fails the whole read, so the
        // good first line is not returned either.
        writeFile(root.filePath(QStringLiteral(".gitignore")), "ok\n\xff\xfe broken\n");
        const QString error = fixture::errorOf(IgnoreFileService().readIgnorePatterns(root.path()));
        QVERIFY2(error.startsWith(QStringLiteral("Failed to decode data using encoding 'utf-8', path = '")),
            qPrintable(error));
    }

    void defaultFileIsWrittenOnlyWithoutIgnoreFiles()
    {
        // The default file holds fewer patterns than the built-in list: dist/ and .git/, for
        // instance, are absent, yet still ignored because the built-in list applies anyway.
        const QStringList lines {"# Vantle ignore file",
            "# Files and directories listed here will be ignored during sync", "", "# OS files", ".DS_Store",
            ".DS_Store?", "._*", ".Spotlight-V100", ".Trashes", "ehthumbs.db", "Thumbs.db", "", "# Editor files",
            ".vscode/", ".idea/", "*.swp", "*.swo", "*~", "", "# Logs", "*.log", "npm-debug.log*", "yarn-debug.log*",
            "yarn-error.log*", "", "# Dependencies", "node_modules/"};
        const IgnoreFileService service;

        QTemporaryDir empty;
        await(service.ensureVantleignoreExists(empty.path()));
        QFile written(empty.filePath(QStringLiteral(".vantleignore")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        QTemporaryDir withGitignore;
        writeFile(withGitignore.filePath(QStringLiteral(".gitignore")), "x\n");
        await(service.ensureVantleignoreExists(withGitignore.path()));
        QVERIFY(!QFile::exists(withGitignore.filePath(QStringLiteral(".vantleignore"))));

        QTemporaryDir withOwn;
        writeFile(withOwn.filePath(QStringLiteral(".vantleignore")), "mine\n");
        await(service.ensureVantleignoreExists(withOwn.path()));
        QFile own(withOwn.filePath(QStringLiteral(".vantleignore")));
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("mine\n"));
    }
};

VANTLE_TEST_MAIN(IgnoreRulesTest)
#include "ignore-rules.test.moc"
