/*
 * Turns a file's bytes into text plus a table of its lines, or gives nothing when the content
 * counts as binary. decode() looks at the byte-order mark and NUL bytes first, then converts, and
 * builds the line table last. The table holds offsets into the converted text, so that text must
 * not change afterwards.
 */
#include "core/compare/text-decoder.h"

#include <QStringDecoder>

namespace {

enum class Bom { none, utf8, utf16le, utf16be };

Bom bomOf(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Bom::utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return Bom::utf16le;
    if (bytes.startsWith("\xFE\xFF"))
        return Bom::utf16be;
    return Bom::none;
}

void splitLines(DecodedText &decoded)
{
    bool lf = false;
    bool crlf = false;
    bool cr = false;
    const QString &text = decoded.text;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        qsizetype endingLength = 1;
        // A CRLF pair is one ending of length 2: in "a\r\nb" the first line is {0, 1, 2}, the '\n'
        // is skipped, and the next line starts at 3.
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') {
            endingLength = 2;
            crlf = true;
        } else if (c == u'\r') {
            cr = true;
        } else {
            lf = true;
        }
        decoded.lines.push_back({start, i - start, endingLength});
        i += endingLength - 1;
        start = i + 1;
    }
    if (start < size)
        decoded.lines.push_back({start, size - start, 0});
    const int kinds = int(lf) + int(crlf) + int(cr);
    if (kinds > 1)
        decoded.lineEnding = QStringLiteral("mixed");
    else if (lf)
        decoded.lineEnding = QStringLiteral("LF");
    else if (crlf)
        decoded.lineEnding = QStringLiteral("CRLF");
    else if (cr)
        decoded.lineEnding = QStringLiteral("CR");
}

} // namespace

namespace TextDecoder {

bool looksBinary(QByteArrayView head)
{
    // ASCII letters in UTF-16 carry NUL bytes, so a mark has to rule out the NUL test. The min
    // keeps first() in range for short input.
    return bomOf(head) == Bom::none && head.first(std::min(head.size(), kSniffBytes)).contains('\0');
}

std::optional<DecodedText> decode(const QByteArray &bytes)
{
    if (looksBinary(bytes))
        return std::nullopt;
    DecodedText decoded;
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    switch (bomOf(bytes)) {
    case Bom::utf16le:
        encoding = QStringDecoder::Utf16LE;
        decoded.encoding = QStringLiteral("UTF-16LE");
        break;
    case Bom::utf16be:
        encoding = QStringDecoder::Utf16BE;
        decoded.encoding = QStringLiteral("UTF-16BE");
        break;
    case Bom::utf8:
    case Bom::none:
        decoded.encoding = QStringLiteral("UTF-8");
        break;
    }
    // The decoder drops the byte-order mark itself.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    decoded.text = decoder.decode(bytes);
    // The conversion runs on assignment to the QString, so errors show only after it. Stateless
    // makes a sequence cut off at the end an error too.
    if (decoder.hasError())
        return std::nullopt;
    splitLines(decoded);
    return decoded;
}

} // namespace TextDecoder
