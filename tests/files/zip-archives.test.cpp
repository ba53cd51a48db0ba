/*
 * Builds zip archives with FilesService and ZipWriter, unpacks them again, and checks the results
 * against the source files, libzip and the unzip command. Each test works on real files, nearly
 * always in a temporary folder of its own, so tests share no state and can run in any order.
 * Service calls return tasks: await runs one and yields its result, errorOf runs one that must
 * fail and yields its message. The slots ending in _data fill a table, and the slot of the same
 * name runs once per row. Folder listings are compared whole, so a leftover temporary file fails a
 * test just as a missing file does.
 */
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "core/files/part-file.h"
#include "core/files/zip-archive.h"
#include "core/files/zip-records.h"
#include "files-fixture.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <zlib.h>

using namespace fixture;

namespace {

// Text that deflates well but not trivially, as pages and scripts do.
QByteArray largeTextContent(qsizetype size)
{
    // Ten entries, to match the % 10 below: change the two together, or the index runs past the
    // array or leaves words unused.
    static const QByteArray words[] = {"<div ", "class=\"row\" ", "function ", "return ", "margin: 0 auto; ", "lorem ",
        "ipsum ", "</div>\n", "const ", "=> "};
    QByteArray text;
    // The fixed start makes the text the same on every call, so tests can build it again or
    // compare archives byte for byte. The first step gives state 1103527590; shifted right by 16
    // that is 16838, and 16838 % 10 = 8 picks "const ". The sum wraps at 32 bits, which is well
    // defined for an unsigned type.
    quint32 state = 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 10];
        // Roughly one word in seven is followed by a number of up to five digits, which breaks up
        // the repetition. For the first state the test gives 4310654 % 7 = 5, so no number follows
        // the first word.
        if ((state >> 8) % 7 == 0)
            text += QByteArray::number(state % 100000);
    }
    // The loop stops only after the size is reached or passed, so the last word or number may
    // stick out and is cut here to give exactly the size asked for.
    text.truncate(size);
    return text;
}

// Bytes that deflate cannot shrink usefully, the same for the same seed. The top eight bits of the
// state are taken because the low bits of such a generator repeat after a short period: the lowest
// eight come round again every 256 steps, and a compressor would find that.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    for (char &byte : bytes)
        byte = char((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

// Chooses between the two ways of unpacking, so one test body can run both. They differ in how a
// top folder is dropped and in the prefix of their error messages.
enum class Mode { Full, Partial };

// Not a coroutine itself: it hands on the task of the chosen service call, and the caller must
// await it.
QCoro::Task<void> unpack(FilesService &service, Mode mode, const QString &destination, const QString &zip)
{
    return mode == Mode::Full ? service.extractZip(destination, zip) : service.extractZipPartial(destination, zip);
}

// Gives each entry a content made from its own name and keeps the order of the list.
QList<ZipEntrySpec> entriesNamed(const QStringList &names)
{
    QList<ZipEntrySpec> entries;
    for (const QString &name : names)
        entries.append({name.toUtf8(), "content of " + name.toUtf8()});
    return entries;
}

} // namespace

// Lets Mode travel through the QVariant columns that QFETCH reads. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use of the type
// as a column.
Q_DECLARE_METATYPE(Mode)

class ZipArchivesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Entries are deflated unless that cannot pay: formats compressed already, files whose start
    // does not shrink, tiny ones. Large files go in pieces; every reader must still see one stream.
    void createZipArchivesTheListedFiles()
    {
        // Three kinds of source lie side by side: files to deflate, files to store, and things
        // that must not appear at all, namely debug.log, node_modules and the empty folder. The
        // page is 10013 bytes of repeated text, so index.html deflates while the same bytes under
        // the name logo.PNG are stored.
        QTemporaryDir dir;
        const QString source = dir.path() + "/site";
        const QByteArray page = "<html>" + QByteArray("body ").repeated(2000) + "</html>";
        // The odd 5 and 3 extra bytes keep the large sizes off a round number of mebibytes, so a
        // last piece shorter than the others has to be handled too.
        const QByteArray largeText = largeTextContent(3 * 1024 * 1024 + 5);
        const QByteArray largeNoise = noise(2 * 1024 * 1024 + 3, 11);
        writeFile(source + "/index.html", page);
        writeFile(source + "/css/a.css", "a{}");
        writeFile(source + QString::fromUtf8("/päge é.html"), "utf-8 name");
        writeFile(source + "/img/logo.PNG", page); // compressible, but stored for its format
        writeFile(source + "/empty.txt", "");
        writeFile(source + "/data/large.txt", largeText);
        writeFile(source + "/media/large.bin", largeNoise);
        writeFile(source + "/debug.log", "ignored by the built-in list");
        writeFile(source + "/node_modules/m.js", "pruned");
        QDir().mkpath(source + "/empty");
        const QString zipPath = dir.path() + "/out/deeper/site.zip";
        // The target exists already and must be replaced as a whole; anything left of the old text
        // would upset the strict consistency check below.
        writeFile(zipPath, "an old file to replace");
        // Taken before createZip but after the files are written, so it can be a moment later than
        // their modification times; the slack in the time check allows for that.
        const qint64 before = QDateTime::currentSecsSinceEpoch();

        FilesService service;
        QCOMPARE(await(service.createZip(source, zipPath)), zipPath);

        // With no ignore file in the source, createZip leaves this one behind. It is absent from
        // the expected names, so it must not go into the archive itself.
        QVERIFY(QFile::exists(source + "/.vantleignore"));
        const QMap<QString, zip_uint16_t> expectedMethods {{"index.html", ZIP_CM_DEFLATE}, {"css/a.css", ZIP_CM_STORE},
            {QString::fromUtf8("päge é.html"), ZIP_CM_STORE}, {"img/logo.PNG", ZIP_CM_STORE},
            {"empty.txt", ZIP_CM_STORE}, {"data/large.txt", ZIP_CM_DEFLATE}, {"media/large.bin", ZIP_CM_STORE}};
        int error = 0;
        // ZIP_CHECKCONS makes libzip compare the records of the archive with each other and refuse
        // it when they disagree, which an ordinary open would let pass.
        zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        QVERIFY(archive);
        // A failing QCOMPARE or QVERIFY returns from the function at once, so the handle is
        // released by a guard. zip_discard closes it without writing anything.
        const auto closeArchive = qScopeGuard([archive] { zip_discard(archive); });
        QStringList names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            // Strict: a non-ASCII name reads right only when the archive flags it as UTF-8.
            const QString name = QString::fromUtf8(zip_get_name(archive, i, ZIP_FL_ENC_STRICT));
            names << name;
            zip_stat_t stat;
            QVERIFY(zip_stat_index(archive, i, 0, &stat) == 0);
            // A name that is not expected looks up 0xffff, which equals none of the methods in the
            // map, so a stray entry fails here under its own name.
            QVERIFY2(stat.comp_method == expectedMethods.value(name, 0xffff), qPrintable(name));
            // DOS timestamps in a zip count in steps of two seconds, so a time may come back up to
            // that much off; hence two seconds of slack at each end.
            QVERIFY(qint64(stat.mtime) >= before - 2 && qint64(stat.mtime) <= QDateTime::currentSecsSinceEpoch() + 2);
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            QVERIFY(zip_file_get_external_attributes(archive, i, 0, &system, &attributes) == 0);
            QCOMPARE(system, zip_uint8_t(ZIP_OPSYS_UNIX));
            // For archives marked as made on Unix, the upper 16 bits of the external attributes
            // hold the file mode. A regular file with 0644 is 0100644 in octal, so unpackers give
            // files these permissions.
            QCOMPARE(attributes >> 16, zip_uint32_t(S_IFREG | 0644));
            QByteArray content(qsizetype(stat.size), '\0');
            zip_file_t *file = zip_fopen_index(archive, i, 0);
            QVERIFY(file);
            QCOMPARE(zip_fread(file, content.data(), stat.size), zip_int64_t(stat.size));
            zip_fclose(file);
            QCOMPARE(content, readFile(source + QLatin1Char('/') + name));
        }
        // The archive has its own order of entries, so both lists are sorted first. Comparing them
        // whole catches a missing entry, which the loop above cannot notice.
        names.sort();
        QStringList expectedNames = expectedMethods.keys();
        expectedNames.sort();
        QCOMPARE(names, expectedNames);
        zip_stat_t large;
        QVERIFY(zip_stat(archive, "data/large.txt", 0, &large) == 0);
        // Of 3145733 bytes, fewer than 1572866 may remain. This shows that the pieces were really
        // compressed, which the method field alone does not prove.
        QVERIFY(large.comp_size < large.size / 2);

        // Info-ZIP reads the same files from it, and our own reader too.
        const QString unzipped = dir.path() + "/by-unzip";
        // Needs the unzip program on the path. QProcess::execute gives a negative number when the
        // program cannot be started, so its absence also fails the comparison with 0.
        QCOMPARE(QProcess::execute("unzip", {"-q", zipPath, "-d", unzipped}), 0);
        await(service.extractZip(dir.path() + "/by-us", zipPath));
        for (const QString &name : expectedNames) {
            QCOMPARE(readFile(unzipped + QLatin1Char('/') + name), readFile(source + QLatin1Char('/') + name));
            QCOMPARE(readFile(dir.path() + "/by-us/" + name), readFile(source + QLatin1Char('/') + name));
        }
    }

    // The archive depends on the files alone: not on the run, not on the number of threads.
    void archivesAreTheSameBytesEveryTime()
    {
        QTemporaryDir dir;
        // A mix that gives threads uneven work: one file of 2.5 MiB, noise, and many small ones
        // that can be finished out of order.
        QList<QPair<QString, QByteArray>> files {{"a.html", QByteArray("<p>a</p>").repeated(300)},
            {"big.txt", largeTextContent(5 * 1024 * 1024 / 2)}, {"noise.bin", noise(70000, 3)}, {"b.css", "b{}"}};
        // The content grows with i: the first file repeats "0" no times and is empty, i = 5 gives
        // 200 bytes, and i = 39 gives "39" 1560 times, 3120 bytes. Empty, tiny and compressible
        // files are all covered.
        for (int i = 0; i < 40; ++i)
            files.append({QStringLiteral("many/%1.js").arg(i), QByteArray::number(i).repeated(i * 40)});
        for (const auto &[name, content] : files)
            writeFile(dir.path() + "/in/" + name, content);
        // Adds the files in the same order and with the same fixed modification time, so the
        // number of threads is the only thing that varies. The writer must be closed before the
        // archive is read back.
        const auto archive = [&](int threads) {
            const QString zipPath = dir.path() + QStringLiteral("/out-%1.zip").arg(threads);
            ZipWriter writer(zipPath, threads);
            for (const auto &[name, content] : files)
                writer.addFile(name, QFile::encodeName(dir.path() + "/in/" + name), 1765000000);
            writer.close();
            return readFile(zipPath);
        };
        // The bytes are held in memory, so the second run with one thread may overwrite out-1.zip
        // and still be compared with the first.
        const QByteArray once = archive(1);
        QCOMPARE(archive(1), once);
        QCOMPARE(archive(3), once);
        QCOMPARE(archive(8), once);
        // Equal bytes could still be equally wrong, so the content is read back too. The count
        // comes first: 44 distinct names, and no more.
        QCOMPARE(readZip(once).size(), files.size());
        for (const auto &[name, content] : files)
            QCOMPARE(readZip(once).value(name), content);
    }

    // Past 4 GiB, offsets and sizes take their ZIP64 forms: a sparse archive whose second entry
    // lies beyond 4 GiB (with sizes in a ZIP64 field, as a file that may reach 4 GiB has them)
    // must read back with both readers.
    void zip64RecordsReadBack()
    {
        QTemporaryDir dir;
        const QString zipPath = dir.path() + "/far.zip";
        const QByteArray nearContent = "near the start";
        const QByteArray farContent = "five gibibytes in";
        // Fills in the fields that both the local and the central header are made from, so the two
        // records of an entry agree. The content is stored as it is, which makes the compressed
        // and uncompressed sizes equal.
        const auto header = [](const char *name, const QByteArray &content, quint64 offset, bool zip64Sizes) {
            ZipRecords::EntryHeader entry;
            entry.name = name;
            entry.method = ZipRecords::Method::Store;
            entry.modified = 1765000000;
            entry.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
            entry.compressedSize = entry.uncompressedSize = quint64(content.size());
            entry.zip64Sizes = zip64Sizes;
            entry.localHeaderOffset = offset;
            return entry;
        };
        const ZipRecords::EntryHeader nearEntry = header("near.txt", nearContent, 0, false);
        // 5 << 30 is 5368709120, above the 4294967295 that a 32-bit offset can hold. The content
        // itself is tiny, so only the offset and the forced flag call for ZIP64 fields.
        const ZipRecords::EntryHeader farEntry = header("far.txt", farContent, 5ULL << 30, true);
        QFile file(zipPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ZipRecords::localHeader(nearEntry) + nearContent);
        // Seeking past the end leaves a gap that reads as zeros. On a file system with sparse
        // files it takes almost no space, so the test does not write 5 GiB.
        QVERIFY(file.seek(qint64(farEntry.localHeaderOffset)));
        file.write(ZipRecords::localHeader(farEntry) + farContent);
        // The central directory follows the far entry, so its own offset is past 4 GiB as well and
        // the end records need their ZIP64 form. Its size is measured from this position after
        // both headers are written.
        const qint64 centralOffset = file.pos();
        file.write(ZipRecords::centralHeader(nearEntry) + ZipRecords::centralHeader(farEntry));
        file.write(ZipRecords::endRecords(2, quint64(centralOffset), quint64(file.pos() - centralOffset)));
        // Flushes what QFile still buffers; libzip and unzip open the file by its path and would
        // otherwise miss the end of it.
        file.close();

        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        QVERIFY2(archive, qPrintable(QString::number(error)));
        const auto closeArchive = qScopeGuard([archive] { zip_discard(archive); });
        QCOMPARE(zip_get_num_entries(archive, 0), zip_int64_t(2));
        for (const auto &[name, content] : {std::pair {"near.txt", nearContent}, std::pair {"far.txt", farContent}}) {
            zip_file_t *entry = zip_fopen(archive, name, 0);
            QVERIFY(entry);
            // Eight bytes more than expected, so an entry that came back too long would give a
            // larger count and fail the comparison.
            QByteArray read(content.size() + 8, '\0');
            const zip_int64_t count = zip_fread(entry, read.data(), zip_uint64_t(read.size()));
            zip_fclose(entry);
            QCOMPARE(read.left(qsizetype(count)), content);
        }
        QCOMPARE(QProcess::execute("unzip", {"-q", zipPath, "-d", dir.path() + "/out"}), 0);
        QCOMPARE(readFile(dir.path() + "/out/far.txt"), farContent);
        QCOMPARE(readFile(dir.path() + "/out/near.txt"), nearContent);
    }

    // An unreadable file among many fails the whole archive, and nothing is left behind: neither
    // a partial archive nor its temporary file. An archive already there stays as it was.
    void anUnreadableFileFailsTheArchiveCleanly()
    {
        QTemporaryDir dir;
        // The only denial wanted is the one on f15.txt. Other users therefore need access to the
        // folders around it, and QTemporaryDir creates its folder for the owner alone.
        QFile::setPermissions(dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QString site = dir.path() + "/site";
        // Put there beforehand so that createZip has no need to create it: site is not opened for
        // writing by others, as the folders above and below it are.
        writeFile(site + "/.vantleignore", "");
        for (int i = 0; i < 30; ++i)
            writeFile(site + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), largeTextContent(50000));
        // Overwritten in the middle of f00 to f29, so there are files to archive both before and
        // after the one that fails. With its permissions emptied, an ordinary user can still list
        // it but not open it.
        writeFile(site + "/f15.txt", "locked");
        QFile::setPermissions(site + "/f15.txt", {});
        QDir().mkpath(dir.path() + "/out");
        // The output folder must be writable for others, or creating the archive there could fail
        // first and hide the error under test.
        QFile::setPermissions(dir.path() + "/out",
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ReadOwner
                | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFile(dir.path() + "/out/site.zip", "the archive of an earlier upload");
        FilesService service;
        QString error;
        {
            // The changed identity lasts only for this block, while the setup before it and the
            // checks after it need the normal one. The message is kept outside the block for that
            // reason.
            Unprivileged asNobody;
            error = errorOf(service.createZip(site, dir.path() + "/out/site.zip"));
        }
        QCOMPARE(error,
            QStringLiteral("Failed to create zip file: Cannot open file, path = '%1/f15.txt' "
                           "(OS Error: Permission denied, errno = 13)")
                .arg(site));
        QCOMPARE(filesBelow(dir.path() + "/out"), QStringList {"site.zip"});
        QCOMPARE(readFile(dir.path() + "/out/site.zip"), QByteArray("the archive of an earlier upload"));

        // Files that changed after they were listed: a small one is archived as it is now; a
        // large one, archived in pieces cut by its listed length, fails. Never a truncated entry.
        writeFile(site + "/large.txt", largeTextContent(5 * 1024 * 1024 / 2));
        // Gives ZipWriter listed lengths that differ from the real ones. f00.txt is listed with 10
        // bytes and f01.txt with 90000, while both hold 50000; only the length of large.txt
        // changes from call to call.
        const auto archive = [&](qint64 listedLarge) {
            ZipWriter writer(dir.path() + "/out/site.zip");
            writer.addFile("f00.txt", QFile::encodeName(site + "/f00.txt"), 1765000000, 10);
            writer.addFile("f01.txt", QFile::encodeName(site + "/f01.txt"), 1765000000, 90000);
            writer.addFile("large.txt", QFile::encodeName(site + "/large.txt"), 1765000000, listedLarge);
            writer.close();
        };
        // First with the true length of 2621440 bytes, so the archive is written. It then serves
        // as the one that the failing runs must leave alone.
        archive(5 * 1024 * 1024 / 2);
        const QMap<QString, QByteArray> archived = readZip(readFile(dir.path() + "/out/site.zip"));
        QCOMPARE(archived.value("f00.txt"), readFile(site + "/f00.txt"));
        QCOMPARE(archived.value("f01.txt"), readFile(site + "/f01.txt"));
        const QByteArray before = readFile(dir.path() + "/out/site.zip");
        // One listed length below the real one and one above, 1572864 and 3670016 against 2621440
        // bytes, so a file that grew and a file that shrank are both covered.
        for (const qint64 listed : {qint64(3 * 1024 * 1024 / 2), qint64(7 * 1024 * 1024 / 2)}) {
            try {
                archive(listed);
                QFAIL("an archive of a changed large file was written");
            } catch (const AppException &changed) {
                // The text has no "Failed to create zip file" in front, because the writer is used
                // directly here and not through the service.
                QCOMPARE(changed.text(),
                    QStringLiteral("The file changed while it was archived, path = '%1/large.txt'").arg(site));
            }
            QCOMPARE(filesBelow(dir.path() + "/out"), QStringList {"site.zip"});
            QCOMPARE(readFile(dir.path() + "/out/site.zip"), before);
        }
    }

    // Folders get no entries of their own, so a tree holding only an empty folder gives zero
    // entries. The result must still be an archive that libzip can open, not an error or a missing
    // file.
    void createZipOfAnEmptyFolderWritesAnEmptyArchive()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/site/empty");
        FilesService service;
        await(service.createZip(dir.path() + "/site", dir.path() + "/site.zip"));
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(dir.path() + "/site.zip").constData(), ZIP_RDONLY, &error);
        QVERIFY(archive);
        QCOMPARE(zip_get_num_entries(archive, 0), zip_int64_t(0));
        zip_discard(archive);
    }

    // An existing .gitignore takes the place of the .vantleignore that createZip otherwise adds,
    // and its patterns decide what is left out. The round trip shows that neither art.psd nor
    // .gitignore itself is archived.
    void createZipKeepsAnExistingIgnoreFile()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/site/.gitignore", "*.psd\n");
        writeFile(dir.path() + "/site/art.psd", "ignored");
        writeFile(dir.path() + "/site/a.html", "kept");
        const QByteArray random = noise(2 * 1024 * 1024 + 3, 7); // larger than one read, barely compressible
        writeFile(dir.path() + "/site/media/noise.bin", random);
        FilesService service;
        await(service.createZip(dir.path() + "/site", dir.path() + "/site.zip"));
        QVERIFY(!QFile::exists(dir.path() + "/site/.vantleignore"));
        await(service.extractZip(dir.path() + "/back", dir.path() + "/site.zip"));
        QCOMPARE(filesBelow(dir.path() + "/back"), (QStringList {"a.html", "media/noise.bin"}));
        QCOMPARE(readFile(dir.path() + "/back/media/noise.bin"), random);
    }

    // Shows when a top folder is dropped. Full unpacking drops it only if all files share it.
    // Partial unpacking drops it even beside top-level files: index.html with css/a.css gives
    // a.css. Two different top folders are kept in both modes.
    void unpacking_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("written");
        const QStringList nested {"site/index.html", "site/css/a.css"};
        QTest::newRow("one top folder, full") << nested << Mode::Full << QStringList {"css/a.css", "index.html"};
        QTest::newRow("one top folder, partial") << nested << Mode::Partial << QStringList {"css/a.css", "index.html"};
        const QStringList flat {"index.html", "css/a.css"};
        QTest::newRow("top-level file, full") << flat << Mode::Full << QStringList {"css/a.css", "index.html"};
        QTest::newRow("top-level file, partial") << flat << Mode::Partial << QStringList {"a.css", "index.html"};
        const QStringList two {"a/x.txt", "b/y.txt"};
        QTest::newRow("two folders, full") << two << Mode::Full << QStringList {"a/x.txt", "b/y.txt"};
        QTest::newRow("two folders, partial") << two << Mode::Partial << QStringList {"a/x.txt", "b/y.txt"};
        const QStringList withDirectories {"site/", "site/empty/", "site/index.html"};
        QTest::newRow("directory entries, full") << withDirectories << Mode::Full << QStringList {"index.html"};
        QTest::newRow("directory entries, partial") << withDirectories << Mode::Partial << QStringList {"index.html"};
        const QStringList untidy {"site//index.html", "site/./css/a.css"};
        QTest::newRow("untidy names, full") << untidy << Mode::Full << QStringList {"css/a.css", "index.html"};
        QTest::newRow("untidy names, partial") << untidy << Mode::Partial << QStringList {"css/a.css", "index.html"};
        // The modes differ on directory entries. Full unpacking looks at files alone, sees only
        // site and drops it. Partial unpacking counts x/ as a second top folder, so site stays.
        const QStringList otherDirectory {"x/", "site/a.txt"};
        QTest::newRow("other directory entry, full") << otherDirectory << Mode::Full << QStringList {"a.txt"};
        QTest::newRow("other directory entry, partial")
            << otherDirectory << Mode::Partial << QStringList {"site/a.txt"};
        // Only the normalised target counts: these names are odd but land inside the destination.
        const QStringList inside {"index.html", "a/../b.txt", "x/y.txt", "back\\slash.txt", "co:lon.txt",
            "C:/drive.txt", "/rooted.txt", "../dest/back-in.txt"};
        // In the sorted order of filesBelow. "a/../b.txt" becomes b.txt, the leading slash is
        // dropped, and a backslash, a colon or "C:" is an ordinary part of a name.
        // "../dest/back-in.txt" leaves the destination and comes back into it.
        const QStringList insideWritten {"C:/drive.txt", "b.txt", "back-in.txt", "back\\slash.txt", "co:lon.txt",
            "index.html", "rooted.txt", "x/y.txt"};
        QTest::newRow("odd names inside, full") << inside << Mode::Full << insideWritten;
        QTest::newRow("odd names inside, partial") << inside << Mode::Partial << insideWritten;
    }

    // The destination does not exist beforehand, nor does its parent, so unpacking has to create
    // both. Its last part must be called dest, because one of the names in the table climbs out
    // and returns through that folder.
    void unpacking()
    {
        QFETCH(QStringList, names);
        QFETCH(Mode, mode);
        QFETCH(QStringList, written);
        QTemporaryDir dir;
        writeZip(dir.path() + "/a.zip", entriesNamed(names));
        FilesService service;
        await(unpack(service, mode, dir.path() + "/made/dest", dir.path() + "/a.zip"));
        QCOMPARE(filesBelow(dir.path() + "/made/dest"), written);
    }

    void nothingEscapesTheDestination_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("full") << Mode::Full;
        QTest::newRow("partial") << Mode::Partial;
    }

    // Runs names and links that lead out of the destination through both modes and checks three
    // things: the outside folder stays empty, the whole tree holds only what is expected, and the
    // log names what was refused.
    void nothingEscapesTheDestination()
    {
        QFETCH(Mode, mode);
        QTemporaryDir dir;
        const QString outside = dir.path() + "/outside";
        const QString destination = dir.path() + "/dest";
        QDir().mkpath(outside);
        QDir().mkpath(destination);
        QFile::link(outside, destination + "/out"); // already in the destination, leading out
        writeZip(dir.path() + "/evil.zip",
            {{"ok.txt", "fine"}, {"../x", "climbs"}, {"a/../../x", "climbs inside"},
                {"../outside/sibling.txt", "into a sibling"}, {"..", "the parent itself"}, {"a/..", "the root itself"},
                {"link", QFile::encodeName(outside), S_IFLNK | 0777}, {"link/evil.txt", "through the link entry"},
                {"out/evil.txt", "through the existing link"}, {"folder", "", S_IFDIR | 0755}});
        FilesService service;
        const CapturedStdout console;
        await(unpack(service, mode, destination, dir.path() + "/evil.zip"));
        QCOMPARE(filesBelow(outside), QStringList());
        // The link entry is refused, so "link" becomes a plain folder and link/evil.txt lands
        // inside the destination. The link that was there before stays, shown with an @ after its
        // name, and out/evil.txt is not written through it.
        QCOMPARE(filesBelow(dir.path()), (QStringList {"dest/link/evil.txt", "dest/ok.txt", "dest/out@", "evil.zip"}));
        // Every refused entry is named in the log; the directory entry is simply not a file.
        QStringList skipped;
        // A dot does not match a line break, so each match stays within one log line and captures
        // the name between the braces.
        static const QRegularExpression logged(QStringLiteral(R"(FilesService\.unpack: .* skipped \{name: (.*)\}\n)"));
        for (auto match = logged.globalMatch(console.text()); match.hasNext();)
            skipped << match.next().captured(1);
        // Compared in the order of the archive and with the names as written there, not as
        // normalised: "../x" and "a/../../x" lead to the same path but are logged apart.
        QCOMPARE(skipped,
            (QStringList {"../x", "a/../../x", "../outside/sibling.txt", "..", "a/..", "link", "out/evil.txt"}));
    }

    // What an archive claims is checked before anything is written, and held to while writing.
    void archiveClaimsAreHeldTo_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error");
        // 1 << 62 bytes is 4 EiB, more than the test disk has free, so the claim alone must stop
        // the unpacking.
        QTest::newRow("more than the free space")
            << makeZipClaiming({quint64(1) << 62}) << "Exception: Not enough free space: the archive needs";
        // One entry of 100 000 bytes whose headers claim 10.
        QByteArray understated = makeZip({{"big.txt", QByteArray(100000, 'x')}});
        // Overwrites a four-byte little-endian size with 10: the low byte first, then three zeros.
        // The content is nothing but the letter x, so the first match of a signature is a real
        // header.
        const auto claim = [&understated](const char *signature, int sizeOffset) {
            const qsizetype header = understated.indexOf(signature);
            QVERIFY(header >= 0);
            understated[header + sizeOffset] = char(10);
            for (int i = 1; i < 4; ++i)
                understated[header + sizeOffset + i] = 0;
        };
        // The uncompressed size is stored twice, 22 bytes into the local header and 24 bytes into
        // the central one. Both are changed so that they still agree, and the lie shows only when
        // more than 10 bytes come out.
        claim("PK\x03\x04", 22);
        claim("PK\x01\x02", 24);
        QTest::newRow("an entry larger than it claims")
            << understated << "The entry is larger than the archive claims, entry = 'big.txt'";
    }

    // The existing index.html must outlive either failure, and big.txt must leave no part of
    // itself. Only a fragment of the message is compared, since the rest of it can depend on the
    // machine.
    void archiveClaimsAreHeldTo()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString destination = dir.path() + "/dest";
        writeFile(destination + "/index.html", "kept");
        writeFile(dir.path() + "/claims.zip", archive);
        FilesService service;
        const QString failure = errorOf(service.extractZip(destination, dir.path() + "/claims.zip"));
        QVERIFY2(failure.contains(error), qPrintable(failure));
        QCOMPARE(filesBelow(destination), QStringList {"index.html"});
        QCOMPARE(readFile(destination + "/index.html"), QByteArray("kept"));
    }

    // Covers what happens to files already in the destination: one is replaced and keeps its
    // executable bit, one is not in the archive and stays, and one is a link leading outside. The
    // refused link does not make the whole call fail.
    void unpackingReplacesFilesAndKeepsOthers()
    {
        QTemporaryDir dir;
        const QString destination = dir.path() + "/dest";
        writeFile(destination + "/index.html", "old");
        writeFile(destination + "/keep.txt", "not in the archive");
        writeFile(dir.path() + "/victim.txt", "must survive");
        QFile::link(dir.path() + "/victim.txt", destination + "/page.html");
        QFile::setPermissions(
            destination + "/index.html", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeZip(dir.path() + "/new.zip", {{"index.html", "new"}, {"page.html", "not through the link"}});
        FilesService service;
        await(service.extractZip(destination, dir.path() + "/new.zip"));
        QCOMPARE(readFile(destination + "/index.html"), QByteArray("new"));
        QVERIFY(QFileInfo(destination + "/index.html").isExecutable());
        QCOMPARE(readFile(destination + "/keep.txt"), QByteArray("not in the archive"));
        // A link that leads out of the destination is neither written through nor replaced.
        QVERIFY(QFileInfo(destination + "/page.html").isSymLink());
        QCOMPARE(readFile(dir.path() + "/victim.txt"), QByteArray("must survive"));
    }

    // Unpacking also clears out temporary files left by earlier runs, in the destination and in
    // its subfolders. A name that merely looks similar, such as notes.part, and a temporary still
    // in use must survive.
    void writingIntoAFolderRemovesStaleTemporaries()
    {
        QTemporaryDir dir;
        const QString destination = dir.path() + "/dest";
        const QStringList stale = staleTemporaries();
        QStringList kept {"keep.txt", "notes.part", liveTemporary};
        for (const QString &name : stale + kept) {
            writeFile(destination + QLatin1Char('/') + name, "x");
            writeFile(destination + "/deep/" + name, "x");
        }
        writeZip(dir.path() + "/a.zip", {{"index.html", "new"}});
        FilesService service;
        await(service.extractZipPartial(destination, dir.path() + "/a.zip"));
        QStringList expected {"index.html"};
        for (const QString &name : kept)
            expected << name << "deep/" + name;
        expected.sort();
        QCOMPARE(filesBelow(destination), expected);

        // Moving a folder into place clears what an interrupted replacement left beside it.
        for (const QString &name : stale)
            writeFile(dir.path() + QLatin1Char('/') + name, "x");
        writeFile(dir.path() + "/new/a.txt", "new");
        // The new path comes first and the present one second: the folder "new" becomes "site".
        await(service.renameFolder(dir.path() + "/site", dir.path() + "/new"));
        // No name directly in the temporary folder may remain here. The two in dest are the live
        // ones kept by the first half of the test.
        QCOMPARE(filesBelow(dir.path()).filter(QStringLiteral(".vantle-")),
            (QStringList {"dest/" + liveTemporary, "dest/deep/" + liveTemporary}));
    }

    // Each mode puts its own prefix before the cause, and the messages are compared in full where
    // they are predictable. The steps share one destination, which must hold nothing until the
    // damaged archive writes its first entry.
    void badArchivesFailWithWrappedErrors()
    {
        QTemporaryDir dir;
        const QString destination = dir.path() + "/dest";
        FilesService service;

        QCOMPARE(errorOf(service.extractZip(destination, dir.path() + "/missing.zip")),
            QStringLiteral("Failed to extract zip file: Exception: Zip file not found"));
        QCOMPARE(errorOf(service.extractZipPartial(destination, dir.path() + "/missing.zip")),
            QStringLiteral("Failed to extract zip file partially: Exception: Zip file not found"));

        writeFile(dir.path() + "/text.zip", "this is not an archive at all");
        QCOMPARE(errorOf(service.extractZip(destination, dir.path() + "/text.zip")),
            QStringLiteral("Failed to extract zip file: Not a zip archive, path = '%1/text.zip'").arg(dir.path()));

        writeZip(dir.path() + "/whole.zip", entriesNamed({"a.txt", "b.txt"}));
        const QByteArray whole = readFile(dir.path() + "/whole.zip");
        // The directory of a zip stands at its end, so the first half alone has lost it. Only the
        // prefix is checked, as the rest of the message is not fixed here.
        writeFile(dir.path() + "/truncated.zip", whole.left(whole.size() / 2));
        QVERIFY(errorOf(service.extractZipPartial(destination, dir.path() + "/truncated.zip"))
                    .startsWith(QStringLiteral("Failed to extract zip file partially: ")));

        // A damaged second entry: the first stays written, nothing of the second is left.
        writeZip(
            dir.path() + "/crc.zip", {{"a.txt", "first entry"}, {"b.txt", "second entry"}, {"c.txt", "third"}}, true);
        QByteArray bytes = readFile(dir.path() + "/crc.zip");
        const qsizetype at = bytes.indexOf("second entry");
        QVERIFY(at > 0);
        // One changed letter leaves all lengths as they were, so only the checksum can reveal it.
        // The search finds the text only because this archive holds its content uncompressed.
        bytes[at] = 'S';
        writeFile(dir.path() + "/crc.zip", bytes);
        QCOMPARE(errorOf(service.extractZip(destination, dir.path() + "/crc.zip")),
            QStringLiteral("Failed to extract zip file: CRC error, entry = 'b.txt'"));
        // The third entry is intact but is missing too: unpacking stops at the first entry that
        // fails.
        QCOMPARE(filesBelow(destination), QStringList {"a.txt"});
        QCOMPARE(
            filesBelow(dir.path()), (QStringList {"crc.zip", "dest/a.txt", "text.zip", "truncated.zip", "whole.zip"}));
    }

    // Inside a staging folder of ours entries are written under their own names: the same files
    // come out, a name that comes twice in the archive takes its last entry, and a damaged entry leaves
    // nothing of itself behind.
    void stagingFoldersTakeEntriesUnderTheirOwnNames()
    {
        QTemporaryDir dir;
        FilesService service;
        // The name comes from TemporaryNames, since the folder has to be recognised as a staging
        // folder by it. Paths there are encoded bytes, hence the conversion both ways.
        const QString staging = QFile::decodeName(TemporaryNames::stagingIn(QFile::encodeName(dir.path())));
        QVERIFY(QDir().mkdir(staging));
        // "site//index.html" normalises to the same target as "site/index.html", so the two count
        // as one name and "two" must win.
        writeZip(
            dir.path() + "/a.zip", {{"site/index.html", "one"}, {"site/css/a.css", "a"}, {"site//index.html", "two"}});
        await(service.extractZip(staging + "/in", dir.path() + "/a.zip"));
        QCOMPARE(filesBelow(staging + "/in"), (QStringList {"css/a.css", "index.html"}));
        QCOMPARE(readFile(staging + "/in/index.html"), QByteArray("two"));

        writeZip(
            dir.path() + "/crc.zip", {{"a.txt", "first entry"}, {"b.txt", "second entry"}, {"c.txt", "third"}}, true);
        QByteArray bytes = readFile(dir.path() + "/crc.zip");
        bytes[bytes.indexOf("second entry")] = 'S';
        writeFile(dir.path() + "/crc.zip", bytes);
        QCOMPARE(errorOf(service.extractZipPartial(staging + "/crc", dir.path() + "/crc.zip")),
            QStringLiteral("Failed to extract zip file partially: CRC error, entry = 'b.txt'"));
        QCOMPARE(filesBelow(staging + "/crc"), QStringList {"a.txt"});
    }

    // A missing source has to be noticed before the target is opened, or an empty archive would be
    // left at the given path.
    void createZipOfMissingFolderFails()
    {
        FilesService service;
        QCOMPARE(errorOf(service.createZip(QStringLiteral("/no/such/site"), QStringLiteral("/tmp/never.zip"))),
            QStringLiteral("Failed to create zip file: Exception: Source folder not found: /no/such/site"));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/never.zip")));
    }

    // Goes through what can stand at the new path: a folder, a link to a folder, and a folder that
    // must come through a failed move. The new path is the first argument throughout.
    void renameFolderReplacesAnExistingFolder()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/new/a.txt", "new");
        writeFile(dir.path() + "/site/old.txt", "old");
        writeFile(dir.path() + "/elsewhere/kept.txt", "behind a link");
        QFile::link(dir.path() + "/elsewhere", dir.path() + "/linked");
        writeFile(dir.path() + "/other/b.txt", "other");
        FilesService service;

        await(service.renameFolder(dir.path() + "/site", dir.path() + "/new"));
        QCOMPARE(filesBelow(dir.path() + "/site"), QStringList {"a.txt"});
        QVERIFY(!QFile::exists(dir.path() + "/new"));

        // A link standing at the new path goes, never what it leads to.
        await(service.renameFolder(dir.path() + "/linked", dir.path() + "/other"));
        QCOMPARE(filesBelow(dir.path() + "/linked"), QStringList {"b.txt"});
        QCOMPARE(readFile(dir.path() + "/elsewhere/kept.txt"), QByteArray("behind a link"));
        QCOMPARE(filesBelow(dir.path()), (QStringList {"elsewhere/kept.txt", "linked/b.txt", "site/a.txt"}));

        QCOMPARE(errorOf(service.renameFolder(dir.path() + "/site", dir.path() + "/gone")),
            QStringLiteral("Failed to rename folder: Exception: Source folder not found"));
        // A move that fails keeps the folder it would have replaced.
        writeFile(dir.path() + "/site/sub/s.txt", "inside");
        // Moves site into its own subfolder, which the system refuses. The existing sub is what
        // would have been replaced, so s.txt must still be there afterwards.
        QVERIFY(errorOf(service.renameFolder(dir.path() + "/site/sub", dir.path() + "/site"))
                    .startsWith(
                        QStringLiteral("Failed to rename folder: Rename failed, path = '%1/site'").arg(dir.path())));
        QCOMPARE(filesBelow(dir.path()),
            (QStringList {"elsewhere/kept.txt", "linked/b.txt", "site/a.txt", "site/sub/s.txt"}));
    }
};

// The class with Q_OBJECT is declared in a source file, so the output of moc is included after it,
// where the class is complete.
VANTLE_TEST_MAIN(ZipArchivesTest)
#include "zip-archives.test.moc"
