#include "core/compare/file-comparer.h"

#include "core/compare/line-diff.h"
#include "core/compare/text-decoder.h"
#include "core/files/file-hasher.h"
#include "core/files/os-error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

// Text beyond this is only hashed: its lines would take several times its size in memory, and
// no one reads a diff of that length.
constexpr qint64 kMaxTextBytes = 32ll * 1024 * 1024;

// What one side holds once read: text, or only its hash for anything else.
struct SideContent {
    std::optional<DecodedText> text;
    bool binary = false;
};

QByteArray headOf(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.read(TextDecoder::kSniffBytes);
}

// Pictures and binary files are hashed in chunks; only text is read whole.
SideContent read(CompareSide &side, bool image)
{
    SideContent content;
    if (!side.exists)
        return content;
    const QFileInfo info(side.file);
    side.size = info.size();
    if (image || side.size > kMaxTextBytes || TextDecoder::looksBinary(headOf(side.file))) {
        side.hash = md5OfFile(QFile::encodeName(side.file));
        if (side.hash.isEmpty())
            throw osError(QStringLiteral("Cannot read"), side.file, errno);
        content.binary = true;
        return content;
    }
    QFile in(side.file);
    if (!in.open(QIODevice::ReadOnly))
        throw osError(QStringLiteral("Cannot read"), side.file, errno);
    const QByteArray bytes = in.readAll();
    side.hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    content.text = TextDecoder::decode(bytes);
    content.binary = !content.text;
    if (content.text) {
        side.encoding = content.text->encoding;
        side.lineEnding = content.text->lineEnding;
    }
    return content;
}

// Whether the two texts hold the same lines, endings left out.
bool sameLines(const DecodedText &a, const DecodedText &b)
{
    if (a.lineCount() != b.lineCount())
        return false;
    for (qsizetype i = 0; i < a.lineCount(); ++i)
        if (a.line(i) != b.line(i))
            return false;
    return true;
}

// Whether the lines of two texts with the same lines end in different ways (CRLF and LF, say)
// while each line has an ending on both sides or on neither: a last line that gained or lost its
// ending is a change of that line, as `diff -u` shows it.
bool otherEndingsOnly(const DecodedText &a, const DecodedText &b)
{
    bool differ = false;
    for (qsizetype i = 0; i < a.lineCount(); ++i) {
        if (a.ending(i).isEmpty() != b.ending(i).isEmpty())
            return false;
        differ = differ || a.ending(i) != b.ending(i);
    }
    return differ;
}

} // namespace

namespace FileComparer {

bool isImagePath(const QString &path)
{
    static const QStringList extensions {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("ico")};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

FileComparison compare(QString path, CompareSide local, CompareSide remote)
{
    FileComparison comparison;
    const bool image = isImagePath(path);
    const SideContent localContent = read(local, image);
    const SideContent remoteContent = read(remote, image);
    comparison.path = std::move(path);
    comparison.identical = local.exists && remote.exists && local.hash == remote.hash && !local.hash.isEmpty();
    if (image)
        comparison.kind = FileComparison::Kind::image;
    else if (localContent.binary || remoteContent.binary)
        comparison.kind = FileComparison::Kind::binary;
    else
        comparison.kind = FileComparison::Kind::text;
    comparison.local = std::move(local);
    comparison.remote = std::move(remote);
    if (comparison.kind != FileComparison::Kind::text || comparison.identical)
        return comparison;

    // A side that does not exist compares as an empty text: every line of the other is added
    // or removed.
    const DecodedText none;
    const DecodedText &localText = localContent.text ? *localContent.text : none;
    const DecodedText &remoteText = remoteContent.text ? *remoteContent.text : none;
    if (comparison.local.exists && comparison.remote.exists && sameLines(localText, remoteText)) {
        comparison.lineEndingsOnly = otherEndingsOnly(localText, remoteText);
        if (comparison.lineEndingsOnly)
            return comparison;
    }
    comparison.hunks = LineDiff::hunks(localText, remoteText);
    return comparison;
}

} // namespace FileComparer
