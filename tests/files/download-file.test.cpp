/*
 * Checks FilesService::downloadFile against a small local HTTP server, both in its result and in
 * what it leaves on disk. A test typically sets the server's status or body, awaits the download
 * or catches its error text, then compares the target file or the folder listing. Listings count
 * hidden entries, so a forgotten temporary fails a test as surely as wrong bytes do.
 */
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "files-fixture.h"
#include "raw-http-server.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

using fixture::errorOf;

class DownloadFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void status200WritesTheWholeBody()
    {
        QTemporaryDir dir;
        RawHttpServer server;
        // The pattern repeats after 253 bytes, which divides no power-of-two buffer size, so a
        // block lost, doubled or out of order changes the bytes; the extra 5 leave an uneven last
        // block.
        server.body.resize(3 * 1024 * 1024 + 5);
        for (qsizetype i = 0; i < server.body.size(); ++i)
            server.body[i] = char(i % 253);
        QFile old(dir.path() + "/site.zip");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older download, longer than nothing");
        old.close();

        FilesService service;
        await(service.downloadFile(dir.path() + "/site.zip", server.url().toString()));
        QCOMPARE(fixture::readFile(dir.path() + "/site.zip"), server.body);
        QVERIFY(server.lastRequest.startsWith("GET /downloads/site.zip HTTP/1.1\r\n"));
        // Header names may come in any case, so the request is lowered before the search.
        QVERIFY(!server.lastRequest.toLower().contains("authorization:"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"site.zip"});
    }

    void staleTemporariesBesideTheTargetAreRemoved()
    {
        QTemporaryDir dir;
        // One of these names lies inside a folder, so clearing single files at the top would not
        // be enough.
        for (const QString &name : fixture::staleTemporaries())
            fixture::writeFile(dir.path() + QLatin1Char('/') + name, "left by a crash");
        fixture::writeFile(dir.path() + QLatin1Char('/') + fixture::liveTemporary, "still being written");
        RawHttpServer server;
        server.body = "zip";
        FilesService service;
        await(service.downloadFile(dir.path() + "/site.zip", server.url().toString()));
        // The temporary bearing this process's own pid is gone as well, while the one of the
        // running pid 1 stays.
        QCOMPARE(fixture::filesBelow(dir.path()), (QStringList {fixture::liveTemporary, "site.zip"}));
    }

    void otherStatusesWriteNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("201") << 201;
        QTest::newRow("304") << 304;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }

    // Even 201 and 304 count as failures, with the same text as 404 and 500, and leave the folder
    // empty.
    void otherStatusesWriteNothing()
    {
        QFETCH(int, status);
        QTemporaryDir dir;
        RawHttpServer server;
        server.status = status;
        server.body = "a body that must not be saved";
        FilesService service;
        QCOMPARE(errorOf(service.downloadFile(dir.path() + "/site.zip", server.url().toString())),
            QStringLiteral("Exception: Failed to download file"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void droppedConnectionKeepsThePreviousFile()
    {
        QTemporaryDir dir;
        RawHttpServer server;
        server.body = QByteArray(200000, 'z');
        server.sendOnly = 1000;
        QFile old(dir.path() + "/site.zip");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous");
        old.close();
        FilesService service;
        const QString error = errorOf(service.downloadFile(dir.path() + "/site.zip", server.url().toString()));
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.startsWith(QStringLiteral("Exception: ")), qPrintable(error)); // the platform's own text
        // The old bytes survive only if the target is left alone until the new body is complete.
        QCOMPARE(fixture::readFile(dir.path() + "/site.zip"), QByteArray("previous"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList {"site.zip"});
    }

    void refusedConnectionFailsUnchanged()
    {
        QTemporaryDir dir;
        QTcpServer closed;
        // Port 0 lets the system choose a free port. Its number must be read before closing, since
        // serverPort gives 0 afterwards, and once closed nobody listens there, so connecting is
        // refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        FilesService service;
        const QString error = errorOf(
            service.downloadFile(dir.path() + "/x.zip", QStringLiteral("http://127.0.0.1:%1/x.zip").arg(port)));
        QVERIFY2(error.contains(QStringLiteral("refused")), qPrintable(error));
        QVERIFY(!QFile::exists(dir.path() + "/x.zip"));
    }
};

VANTLE_TEST_MAIN(DownloadFileTest)
#include "download-file.test.moc"
