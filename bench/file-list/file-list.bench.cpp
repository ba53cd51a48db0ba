// Figures of the file-list decoding: a website of 250,000 entries (about 32 MB of JSON, the
// largest answer seen from the service), decoded into the app's records next to decoding the
// same bytes with QJsonDocument alone; time and peak memory. The "before" figures decode it the
// way the app did until the records existed (QJsonDocument, then a QVariantMap per entry).
// Then the largest list the caps let through: a million short entries in just under 128 MiB,
// whose peak (the answer's bytes and the records) must stay within three times the answer.
// Each way runs in a child process of its own, so each peak is that way's alone.
#include "bench-figures.h"
#include "core/sites/remote-file-list.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kEntries = 250000;
constexpr int kMostEntries = 1000000;
constexpr int kRuns = 3;

// A file list shaped like the service's: nested folders listed too, a hash, size and time per
// file. Short names (numbers only, 25,000 files a folder) fit a million entries under the cap.
QByteArray generatedList(int entries, bool shortNames)
{
    const int perFolder = shortNames ? 500 : 50;
    QByteArray json;
    json.reserve(shortNames ? 130 * 1024 * 1024 : 40 * 1024 * 1024);
    json += R"({"status":"success","files":[)";
    for (int i = 0; i < entries; ++i) {
        if (i > 0)
            json += ',';
        const QByteArray folder
            = "s" + QByteArray::number(i / (perFolder * 50)) + "/g" + QByteArray::number(i / perFolder % 50);
        if (i % perFolder == 0) {
            json += R"({"path":")" + folder + R"(","name":"g)" + QByteArray::number(i / perFolder % 50)
                + R"(","hash":null,"is_dir":true,"modified":1700000000,"size":0})";
            continue;
        }
        const QByteArray name = shortNames ? QByteArray::number(i) : "p" + QByteArray::number(i) + ".html";
        const QByteArray hash = QByteArray::number(quint64(i) * 0x9E3779B97F4A7C15ull, 16).rightJustified(16, '0');
        json += R"({"path":")" + folder + '/' + name + R"(","name":")" + name + R"(","hash":")" + hash + hash
            + R"(","is_dir":false,"modified":)" + QByteArray::number(1700000000 + i) + R"(,"size":)"
            + QByteArray::number(1000 + i % 5000) + '}';
    }
    json += "]}";
    return json;
}

// One way of decoding, in this (child) process: prints the best time and the memory the
// decoding took above what the process held before it read the bytes.
int decodeChild(const QString &way, const QString &file, qsizetype expected)
{
    const qint64 before = processMemoryKiB("VmRSS:");
    // Reset the high-water mark to the present, so the peak below is this decoding's own.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file));
    const QByteArray bytes = in.readAll();
    qsizetype count = 0;
    const double seconds = bestOf(kRuns, [&] {
        if (way == QLatin1String("records")) {
            const QList<RemoteFileEntry> files = RemoteFileList::decode(bytes);
            count = files.size();
        } else if (way == QLatin1String("variant-maps")) {
            const QJsonArray array = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("files")).toArray();
            QList<QVariantMap> files;
            for (const QJsonValue &entry : array)
                files.append(entry.toObject().toVariantMap());
            count = files.size();
        } else {
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            count = document.object().value(QStringLiteral("files")).toArray().size();
        }
    });
    if (count != expected)
        qFatal("%s decoded %lld entries", qPrintable(way), static_cast<long long>(count));
    std::printf("%.6f %.1f\n", seconds, (processMemoryKiB("VmHWM:") - before) / 1024.0);
    return 0;
}

struct Figures {
    double seconds = 0;
    double peakMiB = 0;
};

Figures measure(const QString &way, const QString &file, int entries)
{
    QProcess child;
    child.start(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--decode"), way, file, QString::number(entries)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        qFatal("decoding by %s failed: %s", qPrintable(way), child.readAllStandardError().constData());
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--decode")
        return decodeChild(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]).toLongLong());

    QTemporaryDir work;
    const auto written = [&work](const QString &name, const QByteArray &list) {
        const QString file = work.filePath(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(list) != list.size())
            qFatal("cannot write the file list");
        return file;
    };
    const QByteArray list = generatedList(kEntries, false);
    const QString file = written(QStringLiteral("files.json"), list);
    const double jsonMiB = list.size() / 1048576.0;
    std::fprintf(stderr, "[bench-file-list] %d entries, %.1f MiB of JSON\n", kEntries, jsonMiB);

    const Figures ours = measure(QStringLiteral("records"), file, kEntries);
    const Figures before = measure(QStringLiteral("variant-maps"), file, kEntries);
    const Figures reference = measure(QStringLiteral("json-document"), file, kEntries);
    report("file-list-250k-decode", ours.seconds, reference.seconds);
    std::printf("bench: file-list-250k-peak-MiB ours=%.1f ref=%.1f ratio=%.2f (json %.1f MiB; ours/json=%.2f)\n",
        ours.peakMiB, reference.peakMiB, ours.peakMiB / reference.peakMiB, jsonMiB, ours.peakMiB / jsonMiB);
    report("file-list-250k-decode-before", before.seconds, reference.seconds);
    std::printf("bench: file-list-250k-peak-MiB-before ours=%.1f ref=%.1f ratio=%.2f\n", before.peakMiB,
        reference.peakMiB, before.peakMiB / reference.peakMiB);
    std::fflush(stdout);

    const QByteArray most = generatedList(kMostEntries, true);
    if (most.size() > RemoteFileList::limits().maxBytes)
        qFatal("the million-entry list is above the cap");
    const QString mostFile = written(QStringLiteral("most.json"), most);
    const double mostMiB = most.size() / 1048576.0;
    std::fprintf(stderr, "[bench-file-list] %d entries, %.1f MiB of JSON\n", kMostEntries, mostMiB);
    const Figures oursMost = measure(QStringLiteral("records"), mostFile, kMostEntries);
    const Figures referenceMost = measure(QStringLiteral("json-document"), mostFile, kMostEntries);
    report("file-list-1m-decode", oursMost.seconds, referenceMost.seconds);
    // The figure that is held to 3: the peak over the answer's own size.
    std::printf("bench: file-list-1m-peak-MiB ours=%.1f ref=%.1f ratio=%.2f (json %.1f MiB; ours/json=%.2f)\n",
        oursMost.peakMiB, referenceMost.peakMiB, oursMost.peakMiB / referenceMost.peakMiB, mostMiB,
        oursMost.peakMiB / mostMiB);
    std::fflush(stdout);
    return 0;
}
