/*
 * Drives SitesService against a running dev server and compares its results, its error texts and
 * the requests the server recorded. One server, one service and one site named "blog" are set up
 * once and shared by the tests, while fault rules and the token are reset after each test. A
 * typical test plants an answer with fault(), runs the returned task to its end through settle()
 * or failureOf(), and compares the outcome. The file list decoder is also fed raw bytes directly,
 * without a server. Qt Test runs the slots in declaration order, and the early ones compare exact
 * site and file lists, so tests that add sites or files must stay after them.
 */
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/registry/service-registry.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites/sites.service.h"
#include "core/telemetry/analytics.service.h"
#include "dev-server.h"
#include "settle.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

// Keeps the order of the entries. Passing false drops the folder entries, for comparisons that
// concern files alone.
QStringList paths(const QList<RemoteFileEntry> &entries, bool withFolders = true)
{
    QStringList result;
    for (const RemoteFileEntry &entry : entries)
        if (withFolders || !entry.isDir)
            result << entry.path;
    return result;
}

// Serves both as the body sent and as the tail of the expected message in the 413 row of
// errorAnswers_data(), so the two cannot drift apart.
const char kStorageFull[] = "{\"status\":\"error\",\"message\":\"Storage limit reached\"}";

// A data row carries one of these, and the test switches on it to pick the service call. The
// switch in droppedConnectionRaisesTheNetworkError() sends values without a case of their own to
// getRemoteFiles(), so a new row there may need a new case as well.
enum class Operation {
    getSites,
    getRemoteFiles,
    byPids,
    uploadArchive,
    uploadFiles,
    deleteFiles,
    downloadFiles,
    downloadUrl
};

} // namespace

// Members are destroyed in reverse order of declaration. The service holds the address of m_config
// and a callback that reads m_token, so both must stay declared before m_sites.
class SitesServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    // SitesService and AnalyticsService both receive its address, so it must not move and has to
    // outlive them.
    AppConfig m_config;
    // The service reads this through a callback, so assigning or clearing it changes what the
    // service gets the next time it asks.
    QString m_token;
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<SitesService> m_sites;
    // The server's description of the shared site. Its pid, id and full_url are the expected
    // values in several tests.
    QJsonObject m_blog;
    // Holds the local files and archives the tests write; the folder and its contents are removed
    // when this member is destroyed.
    QTemporaryDir m_files;

    // Gives an empty string if the server's answer had no pid, which initTestCase() checks for
    // before a test can use it.
    QString pid() const { return m_blog.value("pid").toString(); }

    // The API requests the server received since the last clearRequests().
    QJsonArray apiRequests()
    {
        // The path prefix keeps requests outside the API, such as those made through control(),
        // from disturbing the counts.
        QJsonArray api;
        for (const QJsonValue &request : m_server->control("GET", "/requests").value("requests").toArray())
            if (request.toObject().value("path").toString().startsWith("/v1/"))
                api.append(request);
        return api;
    }
    // Needed before a stretch whose requests are counted, or the requests of earlier tests would
    // be part of the count.
    void clearRequests() { m_server->control("DELETE", "/records"); }

    // Plants a rule that makes the server give this answer to a matching request. The method and
    // path replace members of the same name in the answer. A rule is expected to serve one
    // request: the "files" row of droppedConnectionRaisesTheNetworkError() asks for the same path
    // again before cleanup() and must then succeed.
    void fault(const QByteArray &method, const QString &path, const QJsonObject &answer)
    {
        QJsonObject rule = answer;
        rule.insert("method", QString::fromLatin1(method));
        rule.insert("path", path);
        m_server->control("POST", "/faults", rule);
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        // Creates missing parent folders, so names such as "nested/theme.css" work. An existing
        // file is truncated, which lets a data-driven test write the same name for each row. An
        // empty path is returned if the file can't be opened or takes fewer bytes than given.
        const QString path = m_files.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }

    // A ZIP of the given files, made by Info-ZIP so the archive is an ordinary one.
    QString makeZip(const QString &name, const QMap<QString, QByteArray> &files)
    {
        const QString folder = m_files.filePath("zip-" + name);
        QStringList entries;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            writeFile("zip-" + name + "/" + it.key(), it.value());
            entries << it.key();
        }
        const QString zipPath = m_files.filePath(name + ".zip");
        QProcess zip;
        // The entry names are relative to this folder, so the archive holds "index.html" and not
        // the path of the temporary folder. Without it, zip would look for the names in the test's
        // own working directory.
        zip.setWorkingDirectory(folder);
        zip.start("zip", QStringList {"-q", "-r", zipPath} + entries);
        zip.waitForFinished();
        return zip.exitCode() == 0 ? zipPath : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The flag asks the server to put off unpacking by 300 ms, so that
        // archiveCreatesOrReplacesASite() has a reason to wait for the files instead of finding
        // them at once.
        m_server = std::make_unique<DevServer>(QStringList {"--unpack-delay-ms", "300"});
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        // The server picks these addresses, so they can be filled in only once it runs, and they
        // are set before either service is given the config.
        m_config.apiBaseUrl = m_server->apiBaseUrl();
        m_config.posthogApiKey = QStringLiteral("phc_test");
        m_config.posthogHost = m_server->analyticsHost();
        m_token = m_server->accessToken();
        QVERIFY(!m_token.isEmpty());
        m_database = std::make_unique<DatabaseService>();
        settle(m_database->init());
        // The callback captures this object and not the token's present value, so a token renewed
        // in cleanup() reaches the service without building it again.
        m_sites = std::make_unique<SitesService>(&m_config, [this] { return m_token; });
        // The task from init() yields the service itself, hence the comparison with the pointer
        // held here.
        QCOMPARE(settle(m_sites->init()), m_sites.get());
        // The exact listings and the hash and size checks in later tests derive from these two
        // files. The second one also gives the site its "css" folder entry.
        m_blog = m_server->createSite("blog", {{"index.html", "<h1>Hi</h1>"}, {"css/site.css", "b{}"}});
        QVERIFY(!pid().isEmpty());
        // Archive uploads report to analytics, which looks the service up when it needs it.
        ServiceRegistry::instance().put(std::make_unique<AnalyticsService>(&m_config, nullptr));
        settle(Registry::find<AnalyticsService>()->init());
    }

    // Runs after each test and after each data row. Rules that were not used up would otherwise
    // answer requests of the next test, and shortcutsSendNothing() leaves the token changed.
    void cleanup()
    {
        m_server->control("DELETE", "/faults");
        m_token = m_server->accessToken();
    }

    // The registry owns the analytics service, which holds the address of m_config, so it is
    // emptied while this object still exists.
    void cleanupTestCase() { ServiceRegistry::instance().clear(); }

    // Has to run before the tests that create further sites, because it expects the blog to be the
    // one site listed.
    void listsSitesFilesAndMetadata()
    {
        const QList<SiteModel> sites = settle(m_sites->getSites());
        QCOMPARE(sites.size(), 1);
        QCOMPARE(sites.first().pid(), pid());
        QCOMPARE(sites.first().slug(), QStringLiteral("blog"));

        // Folders are listed too, as folders without a hash.
        const QList<RemoteFileEntry> files = settle(m_sites->getRemoteFiles(pid()));
        // The folder comes before its contents and the list is in path order, so first() below is
        // the folder "css" and last() is "index.html".
        QCOMPARE(paths(files), (QStringList {"css", "css/site.css", "index.html"}));
        QVERIFY(files.first().isDir);
        QCOMPARE(files.first().hash, QString());
        QVERIFY(!files.last().isDir);
        // "<h1>Hi</h1>" is 4 + 2 + 5 = 11 bytes.
        QCOMPARE(files.last().size, qint64(11));
        // A missing time counts as 0 here and so fails the check.
        QVERIFY(files.last().modified.value_or(0) > 1'600'000'000);
        QCOMPARE(files.last().hash,
            QString::fromLatin1(QCryptographicHash::hash("<h1>Hi</h1>", QCryptographicHash::Md5).toHex()));

        // An unknown pid is no error: it is left out of the result, so two pids asked for give one
        // entry.
        const QHash<QString, RemoteSiteMetadata> metadata = settle(m_sites->getRemoteSitesMetadata({pid(), "unknown"}));
        QCOMPARE(metadata.size(), 1);
        const RemoteSiteMetadata blog = metadata.value(pid());
        QCOMPARE(blog.id, m_blog.value("id").toInteger());
        QCOMPARE(blog.slug, QStringLiteral("blog"));
        QCOMPARE(blog.fullUrl, m_blog.value("full_url").toString());
        QVERIFY(blog.updatedAt.isValid());
    }

    void filesOfSeveralSitesKeepsErrorsApart()
    {
        // The site is created and then deleted, so its pid is one the server issued but no longer
        // serves. The call as a whole must still succeed, with this pid reported in the error map.
        const QJsonObject gone = m_server->createSite("gone", {{"a.txt", "a"}});
        m_server->control("POST", "/sites/" + gone.value("pid").toString() + "/delete");
        const RemoteFilesByPids result = settle(m_sites->getRemoteFilesByPids({pid(), gone.value("pid").toString()}));
        QCOMPARE(paths(result.files.value(pid()), false), (QStringList {"css/site.css", "index.html"}));
        // The deleted site must not show up with an empty file list, which would look the same as
        // a site without files.
        QCOMPARE(result.files.size(), 1);
        QCOMPARE(result.errors, (QHash<QString, QString> {{gone.value("pid").toString(), "Site not found"}}));
    }

    // Three member statuses under a successful outer one: "success" goes to the files even when
    // the list is empty, "error" without a message becomes "Unknown error", and the unfamiliar
    // "pending" ends up in neither map.
    void filesOfSeveralSitesReadsEachMemberStatus()
    {
        fault("POST", "/v1/sites/files-by-pids",
            {{"status", 200},
                {"body",
                    QJsonObject {{"status", "success"},
                        {"data",
                            QJsonObject {{"ok", QJsonObject {{"status", "success"}, {"files", QJsonArray()}}},
                                {"bad", QJsonObject {{"status", "error"}}},
                                {"odd", QJsonObject {{"status", "pending"}}}}}}}});
        const RemoteFilesByPids result = settle(m_sites->getRemoteFilesByPids({"ok", "bad", "odd"}));
        QCOMPARE(result.files.keys(), QStringList {"ok"});
        QCOMPARE(result.errors, (QHash<QString, QString> {{"bad", "Unknown error"}}));
    }

    // The caps hold for one answer, however its entries are spread over the websites it lists.
    void filesOfSeveralSitesShareOneCap()
    {
        // Two entries for each of two sites make four, one over the cap of three set below, while
        // either site alone would fit. A cap counted per site would let this answer through.
        const QJsonArray files {QJsonObject {{"path", "a"}}, QJsonObject {{"path", "b"}}};
        const QJsonObject two {{"status", "success"}, {"files", files}};
        const QJsonObject data {{"one", two}, {"two", two}};
        const QJsonObject answer {{"status", "success"}, {"data", data}};
        fault("POST", "/v1/sites/files-by-pids", QJsonObject {{"status", 200}, {"body", answer}});
        // The limits are shared by the whole process, so the usual ones are put back before the
        // comparison: a failing QCOMPARE leaves the function at once, and the small cap would then
        // hit later tests.
        const RemoteFileList::Limits usual = RemoteFileList::limits();
        RemoteFileList::setLimits({.maxBytes = usual.maxBytes, .maxEntries = 3});
        const QString error = failureOf(m_sites->getRemoteFilesByPids({"one", "two"}));
        RemoteFileList::setLimits(usual);
        QCOMPARE(error, QStringLiteral("Exception: The file list holds more than 3 entries"));
    }

    // Each entry keeps the members the app reads, in the forms the service may spell them.
    void fileEntriesAreDecodedOnce_data()
    {
        // Each row is a single entry object, which the test places inside a complete answer. The
        // path is "p" in every row; members left out of an entry show their defaults, which are an
        // empty hash, size 0, no time and no folder.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("modified"); // -1: none
        QTest::addColumn<bool>("isDir");
        QTest::newRow("file") << QByteArray(
            R"({"path":"p","name":"p","hash":"h","is_dir":false,"size":12,"modified":1700000000})")
                              << "h" << qint64(12) << qint64(1700000000) << false;
        QTest::newRow("folder, null hash") << QByteArray(R"({"path":"p","hash":null,"is_dir":true,"size":0})") << ""
                                           << qint64(0) << qint64(-1) << true;
        // This row and the next two fix the loose forms of the folder flag: the number 1 and the
        // text "true" mean a folder, and the text "false" does not. Taking just any non-empty text
        // as true would break the last one.
        QTest::newRow("folder flag as a number")
            << QByteArray(R"({"path":"p","is_dir":1})") << "" << qint64(0) << qint64(-1) << true;
        QTest::newRow("folder flag as text")
            << QByteArray(R"({"path":"p","is_dir":"true"})") << "" << qint64(0) << qint64(-1) << true;
        QTest::newRow("no folder flag") << QByteArray(R"({"path":"p","is_dir":"false","hash":"h"})") << "h" << qint64(0)
                                        << qint64(-1) << false;
        QTest::newRow("time as text") << QByteArray(R"({"path":"p","modified":"1700000001"})") << "" << qint64(0)
                                      << qint64(1700000001) << false;
        // A time of 1.5 is dropped, not rounded. The size "7" given as text counts as 0, although
        // the row above shows that a time given as text is read.
        QTest::newRow("time not whole") << QByteArray(R"({"path":"p","modified":1.5,"size":"7"})") << "" << qint64(0)
                                        << qint64(-1) << false;
    }

    void fileEntriesAreDecodedOnce()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, hash);
        QFETCH(qint64, size);
        QFETCH(qint64, modified);
        QFETCH(bool, isDir);
        const QList<RemoteFileEntry> files
            = RemoteFileList::decode(R"({"files":[)" + entry + R"(],"status":"success"})");
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].path, QStringLiteral("p"));
        QCOMPARE(files[0].hash, hash);
        QCOMPARE(files[0].size, size);
        QCOMPARE(files[0].modified.value_or(-1), modified);
        QCOMPARE(files[0].isDir, isDir);
    }

    // Escapes, member order, nesting and malformed answers, as a JSON reader takes them.
    void fileListAnswersAreReadAsJson_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result"); // the paths joined by "|", or the start of the error
        QTest::newRow("escapes") << QByteArray(
            "{\"status\":\"success\",\"files\":[{\"path\":\"caf\\u00e9 \\\"x\\\"\\/\\ud83d\\ude00\\n\"}]}")
                                 << QStringLiteral("café \"x\"/\U0001F600\n");
        // The status comes after the list, so the entries have to be read before it is known
        // whether the answer is a success. The nested "extra" member must be skipped without
        // losing the "path" that follows it.
        QTest::newRow("status last, members unknown") << QByteArray(
            R"({"files":[{"path":"a"},{"extra":{"deep":[1,-2.5e3,{"x":null}]},"path":"b"}],"status":"success"})")
                                                      << "a|b";
        QTest::newRow("whitespace") << QByteArray(" \n{ \"status\" : \"success\" ,\t\"files\" : [ ] }\r\n") << "";
        // The service's own error takes precedence: the message "Nope" is reported although
        // "files" is a number and would be refused in a successful answer.
        QTest::newRow("error status before a broken list")
            << QByteArray(R"({"status":"error","message":"Nope","files":5})")
            << "Exception: Failed to get remote files: Nope";
        // A success without a list is an error and not an empty site; the whitespace row above
        // shows that an empty list is accepted.
        QTest::newRow("no list") << QByteArray(R"({"status":"success"})") << "Invalid JSON: \"files\" is not a list";
        QTest::newRow("entry not an object")
            << QByteArray(R"({"status":"success","files":[1]})") << "Invalid JSON: a file entry is not an object";
        QTest::newRow("not an object") << QByteArray("[]") << "Invalid JSON";
        // The list is complete before the stray "x", so the reader has to check what follows the
        // closing brace as well.
        QTest::newRow("trailing garbage") << QByteArray(R"({"status":"success","files":[]} x)") << "Invalid JSON";
        QTest::newRow("cut short") << QByteArray(R"({"status":"success","files":[{"path":"a")") << "Invalid JSON";
        // An ordinary literal is used because the data must hold the control byte itself; in a raw
        // literal, \x01 would stay four characters of text.
        QTest::newRow("raw control character")
            << QByteArray("{\"status\":\"success\",\"files\":[{\"path\":\"a\x01\"}]}") << "Invalid JSON";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"status\":\"success\",\"files\":[{\"path\":\"\xff\"}]}")
                                       << "Invalid JSON";
        QTest::newRow("bad escape") << QByteArray("{\"status\":\"success\",\"files\":[{\"path\":\"\\x\"}]}")
                                    << "Invalid JSON";
        QTest::newRow("bad number") << QByteArray(R"({"status":"success","files":[{"size":1-}]})") << "Invalid JSON";
        // The 5000 nested arrays are well formed and belong to an unknown member, so it is the
        // depth alone that must be refused. Skipped values are thus held to a depth limit too.
        QTest::newRow("nested beyond reason") << QByteArray(
            R"({"status":"success","x":)" + QByteArray(5000, '[') + QByteArray(5000, ']') + R"(,"files":[]})")
                                              << "Invalid JSON";
    }

    void fileListAnswersAreReadAsJson()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);
        QString outcome;
        // Decoding reports failure by throwing, so each row ends with one string, either the
        // joined paths or the error text, to compare with its expected result.
        try {
            QStringList paths;
            for (const RemoteFileEntry &entry : RemoteFileList::decode(answer))
                paths << entry.path;
            outcome = paths.join('|');
        } catch (const std::exception &error) {
            outcome = errorText(error);
        }
        // Errors of the JSON reader are compared by their beginning, since more detail may follow.
        // Other results, including the service's own errors, must match in full.
        if (result.startsWith("Invalid JSON"))
            QVERIFY2(outcome.startsWith(result), qPrintable(outcome));
        else
            QCOMPARE(outcome, result);
    }

    // The answer and its records stay within three times the answer's size: a list shaped like
    // the service's fits easily; one of tiny entries, each costing a record's fixed size (a
    // million within the caps decode to about nine times their bytes), is refused part way.
    void fileListRecordsStayWithinThreeTimesTheAnswer_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("tiny");
        QTest::addColumn<QString>("error"); // empty: decoded whole
        QTest::newRow("shaped like the service's") << 100000 << false << QString();
        // One such entry is 12 bytes plus a comma, so a million make about 13 MB. Three times that
        // leaves roughly 39 bytes per entry for the answer and its record together.
        QTest::newRow("tiny entries") << 1000000 << true
                                      << "Exception: The file list would take more than three times its size in memory";
    }
    void fileListRecordsStayWithinThreeTimesTheAnswer()
    {
        QFETCH(int, entries);
        QFETCH(bool, tiny);
        QFETCH(QString, error);
        QByteArray answer = "{\"status\":\"success\",\"files\":[";
        for (int i = 0; i < entries; ++i) {
            if (i > 0)
                answer += ',';
            if (tiny) {
                answer += "{\"path\":\"a\"}";
                continue;
            }
            const QByteArray name = "p" + QByteArray::number(i) + ".html";
            // The unsigned product may wrap, which is well defined, and it varies the digits from
            // entry to entry. Padding to 16 digits and writing the result twice gives 32
            // characters, the length of an MD5 in hex. For i = 0 the padding turns "0" into 16
            // zeros.
            const QByteArray hash = QByteArray::number(quint64(i) * 0x9E3779B97F4A7C15ull, 16).rightJustified(16, '0');
            // Fifty files share a "g" folder and fifty of those share an "s" folder. Entry 2600,
            // for example, becomes "s1/g2/p2600.html": 2600 / 2500 = 1, and 2600 / 50 = 52, which
            // is 2 modulo 50. Its size is 1000 + 2600 = 3600.
            answer += "{\"path\":\"s" + QByteArray::number(i / 2500) + "/g" + QByteArray::number(i / 50 % 50) + '/'
                + name + "\",\"name\":\"" + name + "\",\"hash\":\"" + hash + hash + "\",\"is_dir\":false,\"modified\":"
                + QByteArray::number(1700000000 + i) + ",\"size\":" + QByteArray::number(1000 + i % 5000) + '}';
        }
        answer += "]}";
        // Makes sure a refusal below can't come from the cap on the answer's bytes, which is a
        // different limit.
        QVERIFY(answer.size() < RemoteFileList::limits().maxBytes);
        try {
            const QList<RemoteFileEntry> files = RemoteFileList::decode(answer);
            // Reached only when decoding did not throw, so a row that expects an error fails here.
            QCOMPARE(QString(), error);
            QCOMPARE(files.size(), entries);
        } catch (const std::exception &failure) {
            QCOMPARE(errorText(failure), error);
        }
    }

    // The space in "about us.html" and a remote path that differs from the local one are both
    // deliberate inputs. The file css/theme.css stays on the blog afterwards, so later tests check
    // that site with contains() and not with a full listing.
    void uploadsDeletesAndDownloadsFiles()
    {
        const QString page = writeFile("about us.html", "<p>About</p>");
        const QString style = writeFile("nested/theme.css", "p{}");
        const UploadReceipt uploaded
            = settle(m_sites->uploadFiles({{page, "about us.html"}, {style, "css/theme.css"}}, pid()));
        QCOMPARE(uploaded.files.size(), 2);
        // The receipt lists the files in the order they were passed in, under their remote paths.
        QCOMPARE(uploaded.files.at(1).remotePath, QStringLiteral("css/theme.css"));
        QVERIFY(paths(settle(m_sites->getRemoteFiles(pid()))).contains("about us.html"));

        // A path the site doesn't have is no error. It is left out of both the count and the list
        // of deleted paths, so two paths give a count of 1.
        const DeleteReceipt deleted = settle(m_sites->deleteRemoteFiles({"about us.html", "never there.html"}, pid()));
        QCOMPARE(deleted.deleted, 1);
        QCOMPARE(deleted.paths, QStringList {"about us.html"});
        QVERIFY(!paths(settle(m_sites->getRemoteFiles(pid()))).contains("about us.html"));

        // Both download addresses are fetched without the bearer header.
        const QString some = settle(m_sites->downloadFiles({"index.html"}, pid()));
        const QString whole = settle(m_sites->getDownloadUrl(pid()));
        for (const QString &url : {some, whole}) {
            // A ZIP file starts with the bytes "PK", which tells an archive from an error page.
            const DevServer::Reply archive = m_server->get(url);
            QCOMPARE(archive.status, 200);
            QVERIFY(archive.body.startsWith("PK"));
        }
    }

    // More files than descriptors: the body opens each file only while it is being sent.
    void uploadOfMoreFilesThanDescriptors()
    {
        QList<UploadFile> files;
        for (int i = 0; i < 300; ++i)
            files.append({writeFile(QStringLiteral("many/%1.txt").arg(i), QByteArray::number(i)),
                QStringLiteral("many/%1.txt").arg(i)});
        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        // Linux lists a process's open descriptors in this folder. The count also takes in "." and
        // "..", so it lies slightly above the real number.
        const rlim_t inUse = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count());
        rlimit lowered = saved;
        // Leaves room for about 64 more descriptors against 300 files: with a count of 20 the
        // limit is 84. An upload that opened all its files up front would run out. Lowering only
        // the soft limit lets the process raise it again without privileges.
        lowered.rlim_cur = inUse + 64;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const QString error = errorOf(m_sites->uploadFiles(files, pid()));
        // Restored before the result is compared, because a failing QCOMPARE returns at once and
        // the low limit would stay in force for the tests that follow.
        setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(error, QString());
        const QStringList remote = paths(settle(m_sites->getRemoteFiles(pid())));
        QVERIFY(remote.contains("many/0.txt") && remote.contains("many/299.txt"));
        QStringList uploaded;
        for (const UploadFile &file : files)
            uploaded << file.path;
        settle(m_sites->deleteRemoteFiles(uploaded, pid()));
    }

    void archiveCreatesOrReplacesASite()
    {
        // The content type check below looks at the first recorded request, which must be the
        // archive upload of this test.
        clearRequests();
        const QString zip = makeZip("Shop Front", {{"index.html", "<h1>Shop</h1>"}, {"img/logo.svg", "<svg/>"}});
        QVERIFY(!zip.isEmpty());
        // The workflows' upload of an archive: the service's answer, and the event it reports.
        const SiteWorkflowServices services {.sites = m_sites.get(), .analytics = Registry::find<AnalyticsService>()};
        // Without a site id the upload creates a site; with one, as in the second upload below, it
        // replaces that site's content and keeps its id and pid.
        const ArchiveReceipt created = settle(SiteWorkflow::uploadArchive(services, zip));
        QVERIFY(created.siteId);
        const QString shopPid = created.pid;
        const qint64 shopId = created.siteId.value_or(0);
        QVERIFY(created.url.startsWith("https://"));
        // Unpacking goes on after the upload has been answered, so the files are awaited. The
        // count of 2 covers the two files in the archive and not the "img" folder.
        const QList<RemoteFileEntry> unpacked = settle(m_sites->getRemoteFilesWhenReadyAfterZipUpload(2, shopPid));
        QCOMPARE(paths(unpacked, false), (QStringList {"img/logo.svg", "index.html"}));

        const QString replacement = makeZip("replacement", {{"index.html", "<h1>New</h1>"}});
        const ArchiveReceipt replaced = settle(SiteWorkflow::uploadArchive(services, replacement, shopId));
        QCOMPARE(replaced.siteId.value_or(0), shopId);
        QCOMPARE(replaced.pid, shopPid);

        // The file parts were streamed with their length and their own file name.
        const QJsonArray requests = apiRequests();
        QVERIFY(requests.first().toObject().value("content_type").toString().startsWith("multipart/form-data"));

        // Sends events that may still be waiting in the service; otherwise the server could be
        // asked for them before they arrive.
        settle(Registry::find<AnalyticsService>()->flush());
        QStringList events;
        for (const QJsonValue &event : m_server->control("GET", "/analytics").value("events").toArray()) {
            const QJsonObject e = event.toObject();
            const QJsonObject properties = e.value("properties").toObject();
            // Other events may have been recorded as well, so only the "site_" ones are looked at.
            // The site id is reported as text, hence the conversion of shopId.
            if (e.value("event").toString().startsWith("site_")) {
                QCOMPARE(properties.value("site_id").toString(), QString::number(shopId));
                events << e.value("event").toString() + ":" + properties.value("slug").toString();
            }
        }
        // Fixes order and number: one event for the creation, then one for the replacement, both
        // with the slug from the first receipt.
        QCOMPARE(events, (QStringList {"site_created:" + created.slug, "site_updated:" + created.slug}));
    }

    // The missing file must be noticed locally; a request count of 0 shows that the server was
    // never asked.
    void archiveThatDoesNotExistIsRefusedBeforeAnyRequest()
    {
        clearRequests();
        QCOMPARE(failureOf(m_sites->uploadArchive(m_files.filePath("missing.zip"))),
            QStringLiteral("Exception: Archive file not found"));
        QCOMPARE(apiRequests().size(), 0);
    }

    void errorAnswers_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");

        // A path ending in a slash has the blog's pid appended by errorAnswers(). For failing HTTP
        // statuses the rows fix two styles of message: sites, files, by-pids and download URL give
        // a fixed text, while archive, upload, delete and download files add the status and the
        // body.
        const QString files = "/v1/sites/files/";
        const QJsonObject failure {{"status", "error"}, {"message", "Nope"}};
        const QJsonObject bare {{"status", "error"}};
        QTest::newRow("sites, 500") << Operation::getSites << "GET"
                                    << "/v1/sites" << 500 << QJsonValue(failure) << "Exception: Failed to load sites";
        QTest::newRow("files, 200 error") << Operation::getRemoteFiles << "GET" << files << 200 << QJsonValue(failure)
                                          << "Exception: Failed to get remote files: Nope";
        QTest::newRow("files, 200 no message") << Operation::getRemoteFiles << "GET" << files << 200 << QJsonValue(bare)
                                               << "Exception: Failed to get remote files: Unknown error";
        QTest::newRow("files, 404") << Operation::getRemoteFiles << "GET" << files << 404 << QJsonValue(failure)
                                    << "Exception: Failed to get remote files";
        QTest::newRow("by pids, 200 error") << Operation::byPids << "POST"
                                            << "/v1/sites/files-by-pids" << 200 << QJsonValue(failure)
                                            << "Exception: Failed to get remote files by PIDs: Nope";
        QTest::newRow("by pids, 502") << Operation::byPids << "POST"
                                      << "/v1/sites/files-by-pids" << 502 << QJsonValue("Bad gateway")
                                      << "Exception: Failed to get remote files by PIDs";
        QTest::newRow("archive, 200 error")
            << Operation::uploadArchive << "POST"
            << "/v1/sites/zip" << 200 << QJsonValue(failure) << "Exception: Upload failed: Nope";
        // The message is rebuilt from the parsed answer, not copied: "status" comes before
        // "message", "code" is dropped, and the quotes around "zip" are escaped again.
        QTest::newRow("archive, 422 json")
            << Operation::uploadArchive << "POST"
            << "/v1/sites/zip" << 422
            << QJsonValue(QJsonObject {{"message", "Bad \"zip\""}, {"status", "error"}, {"code", 7}})
            << "Exception: Failed to upload archive: 422 {\"status\":\"error\",\"message\":\"Bad \\\"zip\\\"\"}";
        QTest::newRow("archive, 500 text") << Operation::uploadArchive << "POST"
                                           << "/v1/sites/zip" << 500 << QJsonValue("<html>oops</html>")
                                           << "Exception: Failed to upload archive: 500 <html>oops</html>";
        // For this upload 201 counts as success, so the answer is read and its "error" status
        // decides the message. Otherwise the text would be "Failed to upload files: 201" with the
        // body.
        QTest::newRow("upload, 201 error")
            << Operation::uploadFiles << "POST"
            << "/v1/sites/upload-files/" << 201 << QJsonValue(bare) << "Exception: Upload failed: Unknown error";
        QTest::newRow("upload, 413") << Operation::uploadFiles << "POST"
                                     << "/v1/sites/upload-files/" << 413 << QJsonValue(kStorageFull)
                                     << QString("Exception: Failed to upload files: 413 ") + kStorageFull;
        QTest::newRow("delete, 200 error")
            << Operation::deleteFiles << "POST"
            << "/v1/sites/delete-files/" << 200 << QJsonValue(failure) << "Exception: Delete failed: Nope";
        QTest::newRow("delete, 500") << Operation::deleteFiles << "POST"
                                     << "/v1/sites/delete-files/" << 500 << QJsonValue("down")
                                     << "Exception: Failed to delete remote files: 500 down";
        // A success status is not enough: a null address, or a missing one as in the download URL
        // row, has to be refused before it is handed on as an empty string.
        QTest::newRow("download files, null url")
            << Operation::downloadFiles << "POST"
            << "/v1/sites/download-files/" << 200
            << QJsonValue(QJsonObject {{"status", "success"}, {"url", QJsonValue::Null}})
            << "Exception: Invalid response format";
        QTest::newRow("download files, 403")
            << Operation::downloadFiles << "POST"
            << "/v1/sites/download-files/" << 403 << QJsonValue("no") << "Exception: Failed to download files: 403 no";
        QTest::newRow("download url, no url")
            << Operation::downloadUrl << "GET"
            << "/v1/sites/download/" << 200 << QJsonValue(QJsonObject {{"status", "success"}})
            << "Exception: Invalid response format";
        QTest::newRow("download url, 500")
            << Operation::downloadUrl << "GET"
            << "/v1/sites/download/" << 500 << QJsonValue(failure) << "Exception: Failed to get download URL";
        // With no text message to rebuild from, the body appears just as it was sent.
        QTest::newRow("archive, 422 json without a text message")
            << Operation::uploadArchive << "POST"
            << "/v1/sites/zip" << 422 << QJsonValue("{\"status\":\"error\",\"message\":null}")
            << "Exception: Failed to upload archive: 422 {\"status\":\"error\",\"message\":null}";
        // Only the statuses named for each operation count as success.
        const QString created = "{\"status\":\"success\",\"files\":[],\"url\":\"http://x/a.zip\"}";
        // The body would satisfy both operations, since it has a success status, a file list and
        // an address. The status 201 is therefore the one reason for these rows to fail.
        QTest::newRow("files, 201") << Operation::getRemoteFiles << "GET" << files << 201 << QJsonValue(created)
                                    << "Exception: Failed to get remote files";
        QTest::newRow("download files, 201") << Operation::downloadFiles << "POST"
                                             << "/v1/sites/download-files/" << 201 << QJsonValue(created)
                                             << "Exception: Failed to download files: 201 " + created;
        // Not our own error: the JSON reader's, passed on unchanged.
        QTest::newRow("sites, 200 not json") << Operation::getSites << "GET"
                                             << "/v1/sites" << 200 << QJsonValue("{oops") << "Invalid JSON";
    }

    void errorAnswers()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, message);
        // Both inputs are made for each row, although only the upload operations use them.
        const QString page = writeFile("page.html", "<p>x</p>");
        const QString zip = makeZip("errors", {{"index.html", "x"}});
        // "/v1/sites/files/" becomes that path plus the pid, while "/v1/sites/zip" is used as it
        // stands. A body given as a string is served as text/html, even when the string contains
        // JSON.
        fault(method.toLatin1(), path.endsWith('/') ? path + pid() : path,
            {{"status", status}, {"body", body}, {"content_type", body.isString() ? "text/html" : "application/json"}});
        QString error;
        // Each operation has its own case. One left out would leave the error empty, which matches
        // none of the expected messages.
        switch (operation) {
        case Operation::getSites:
            error = failureOf(m_sites->getSites());
            break;
        case Operation::getRemoteFiles:
            error = failureOf(m_sites->getRemoteFiles(pid()));
            break;
        case Operation::byPids:
            error = failureOf(m_sites->getRemoteFilesByPids({pid()}));
            break;
        case Operation::uploadArchive:
            error = failureOf(m_sites->uploadArchive(zip));
            break;
        case Operation::uploadFiles:
            error = failureOf(m_sites->uploadFiles({{page, "page.html"}}, pid()));
            break;
        case Operation::deleteFiles:
            error = failureOf(m_sites->deleteRemoteFiles({"index.html"}, pid()));
            break;
        case Operation::downloadFiles:
            error = failureOf(m_sites->downloadFiles({"index.html"}, pid()));
            break;
        case Operation::downloadUrl:
            error = failureOf(m_sites->getDownloadUrl(pid()));
            break;
        }
        // The JSON reader may add detail after these words, so only the beginning is compared; the
        // service's own messages must match exactly.
        if (message == "Invalid JSON")
            QVERIFY2(error.startsWith(message), qPrintable(error));
        else
            QCOMPARE(error, message);
    }

    void droppedConnectionRaisesTheNetworkError_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("files") << Operation::getRemoteFiles << "GET"
                               << "/v1/sites/files/";
        QTest::newRow("sites") << Operation::getSites << "GET"
                               << "/v1/sites";
        QTest::newRow("download files") << Operation::downloadFiles << "POST"
                                        << "/v1/sites/download-files/";
        QTest::newRow("download url") << Operation::downloadUrl << "GET"
                                      << "/v1/sites/download/";
    }

    void droppedConnectionRaisesTheNetworkError()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, method);
        QFETCH(QString, path);
        // The status line arrives, then the connection closes before the promised body.
        fault(method.toLatin1(), path.endsWith('/') ? path + pid() : path, {{"drop", true}});
        QString error;
        switch (operation) {
        case Operation::getSites:
            error = failureOf(m_sites->getSites());
            break;
        case Operation::downloadFiles:
            error = failureOf(m_sites->downloadFiles({"index.html"}, pid()));
            break;
        case Operation::downloadUrl:
            error = failureOf(m_sites->getDownloadUrl(pid()));
            break;
        default:
            error = failureOf(m_sites->getRemoteFiles(pid()));
            break;
        }
        // The text comes from the network layer and may vary, so the check rules out what it must
        // not be: one of the service's own errors, or a JSON error, which would mean that the
        // cut-off body had been parsed.
        QVERIFY2(!error.isEmpty() && !error.startsWith("Exception:") && !error.startsWith("Invalid JSON")
                && error != "(no error)",
            qPrintable(error));
        // Nothing is kept between calls: the next one works.
        QVERIFY(paths(settle(m_sites->getRemoteFiles(pid())), false).contains("index.html"));
    }

    void shortcutsSendNothing()
    {
        clearRequests();
        m_token.clear();
        // With an empty list these two calls return an empty result before the token matters, so
        // they succeed without one.
        const RemoteFilesByPids none = settle(m_sites->getRemoteFilesByPids({}));
        QVERIFY(none.files.isEmpty() && none.errors.isEmpty());
        QVERIFY(settle(m_sites->getRemoteSitesMetadata({})).isEmpty());
        // Deleting and uploading check the token before they look at the list, so even an empty
        // list fails here.
        QCOMPARE(failureOf(m_sites->deleteRemoteFiles({}, pid())), QStringLiteral("Exception: No token found"));
        QCOMPARE(failureOf(m_sites->getSites()), QStringLiteral("Exception: No token found"));
        QCOMPARE(failureOf(m_sites->uploadFiles({}, pid())), QStringLiteral("Exception: No token found"));

        m_token = m_server->accessToken();
        // With a token present, an empty delete gives an empty receipt. The count below covers the
        // whole test, so the failures above must not have sent a request either.
        const DeleteReceipt empty = settle(m_sites->deleteRemoteFiles({}, pid()));
        QVERIFY(empty.deleted == 0 && empty.paths.isEmpty());
        QCOMPARE(apiRequests().size(), 0);
    }

    void pidIsOnePathSegment()
    {
        clearRequests();
        // Sent unescaped, the slashes, "?" and "#" would change which address is requested. The
        // call must instead reach the files endpoint with an unknown pid, which gives the ordinary
        // failure.
        QCOMPARE(failureOf(m_sites->getRemoteFiles("x/../../sites?id=1#top")),
            QStringLiteral("Exception: Failed to get remote files"));
        const QJsonArray requests = apiRequests();
        QCOMPARE(requests.size(), 1);
        // The server records the path decoded, so the pid shows up unchanged. The empty query
        // below proves that "?" was sent escaped.
        QCOMPARE(requests.first().toObject().value("path").toString(),
            QStringLiteral("/v1/sites/files/x/../../sites?id=1#top"));
        QVERIFY(requests.first().toObject().value("query").toObject().isEmpty());

        // Escaping can't help here: dots are ordinary URL characters, and a ".." segment may be
        // resolved away to the parent path. It is refused before sending, so the request count
        // stays at 1.
        QCOMPARE(failureOf(m_sites->getDownloadUrl("..")), QStringLiteral("Exception: Invalid site pid: \"..\""));
        QCOMPARE(apiRequests().size(), 1);
    }

    void waitingForAnUnpackedArchive()
    {
        // A virtual clock: each pause moves time on at once.
        QDateTime now = QDateTime::currentDateTimeUtc();
        int pauses = 0;
        // The first function tells the time and the second one pauses. Both refer to local
        // variables of this test, so the service must be given another clock before the test
        // returns.
        m_sites->setReadinessClock({[&now] { return now; },
            [&now, &pauses](std::chrono::milliseconds duration) -> QCoro::Task<void> {
                now = now.addMSecs(duration.count());
                ++pauses;
                co_return;
            }});
        // Two files plus the "css" folder, so a full listing has three entries.
        const QString ready
            = m_server->createSite("ready", {{"index.html", "x"}, {"css/a.css", "a{}"}}).value("pid").toString();
        clearRequests();
        // An expected count of 0 is met by the first list, so there is a single fetch.
        QCOMPARE(settle(m_sites->getRemoteFilesWhenReadyAfterZipUpload(0, ready)).size(), 3);
        QCOMPARE(apiRequests().size(), 1);

        // The folder entry does not count: two files are the two expected.
        clearRequests();
        QCOMPARE(settle(m_sites->getRemoteFilesWhenReadyAfterZipUpload(2, ready)).size(), 3);
        QCOMPARE(apiRequests().size(), 1);
        QCOMPARE(pauses, 0);

        // Never the expected count: fetches every 2 s until 90 s have passed, then the last list.
        clearRequests();
        // Fetches take place at 0, 2, 4 and so on up to 88 seconds, which makes 45, each followed
        // by a pause. The last pause brings the clock to 90 and ends the wait without another
        // fetch.
        const QList<RemoteFileEntry> last = settle(m_sites->getRemoteFilesWhenReadyAfterZipUpload(5, ready));
        QCOMPARE(paths(last, false), (QStringList {"css/a.css", "index.html"}));
        QCOMPARE(apiRequests().size(), 45);
        QCOMPARE(pauses, 45);

        // A failing fetch ends the wait with its error.
        fault("GET", "/v1/sites/files/" + ready, {{"status", 500}, {"body", "{}"}});
        QCOMPARE(failureOf(m_sites->getRemoteFilesWhenReadyAfterZipUpload(5, ready)),
            QStringLiteral("Exception: Failed to get remote files"));
        // Takes away the clock that refers to this test's locals. The new one tells the real time,
        // but its pauses still return at once.
        m_sites->setReadinessClock({[] { return QDateTime::currentDateTimeUtc(); },
            [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; }});
    }

    // The pid "local42" is made up here and not issued by the server, so finding it shows that the
    // list came from the database.
    void storedSitesAreReadFromTheLocalDatabase()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const SiteModel local(
            {.id = 42, .pid = "local42", .slug = "local", .title = "Local", .createdAt = now, .updatedAt = now});
        settle(m_database->insertSite(local));
        // The database held no sites before the insert, so the counts here and below are exact.
        QCOMPARE(settle(m_database->getAllSites()).size(), 1);
        const QList<SiteModel> sites = settle(SiteWorkflow::storedSitesOrNone(m_database.get()));
        QCOMPARE(sites.size(), 1);
        QCOMPARE(sites.first().pid(), QStringLiteral("local42"));
    }
};

// The moc file has to be included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
VANTLE_TEST_MAIN(SitesServiceTest)
#include "sites-service.test.moc"
