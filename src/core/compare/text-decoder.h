#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// A file's bytes read as text, split into lines that point into the text.
struct DecodedText {
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0; // without the ending
        qsizetype endingLength = 0; // 0 for an unterminated last line
    };

    // "UTF-8", "UTF-16LE" or "UTF-16BE".
    QString encoding;
    // "LF", "CRLF", "CR", "mixed", or "" when no line ends.
    QString lineEnding;
    QString text;
    // A text that ends with a line ending has no empty last line.
    std::vector<Line> lines;

    qsizetype lineCount() const { return qsizetype(lines.size()); }
    QStringView line(qsizetype i) const { return QStringView(text).sliced(lines[i].start, lines[i].length); }
    QStringView ending(qsizetype i) const
    {
        return QStringView(text).sliced(lines[i].start + lines[i].length, lines[i].endingLength);
    }
    QStringView lineWithEnding(qsizetype i) const
    {
        return QStringView(text).sliced(lines[i].start, lines[i].length + lines[i].endingLength);
    }
};

// Tells text from binary content and decodes text. A byte-order mark of UTF-8 or UTF-16
// (either order) makes text; otherwise a NUL byte in the first 8 KiB makes binary, and the rest
// is text only when it is valid UTF-8. Invalid UTF-8 counts as binary: a guessed legacy
// encoding would show lines that are not in the file.
namespace TextDecoder {

inline constexpr qsizetype kSniffBytes = 8 * 1024;

// Whether the beginning of a file already tells binary content (no BOM, a NUL byte).
bool looksBinary(QByteArrayView head);
// The text, or nothing for binary content.
std::optional<DecodedText> decode(const QByteArray &bytes);

} // namespace TextDecoder
