#include "cli-output.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

CliOutput::CliOutput(bool json, bool verbose)
    : m_json(json)
{
    std::fflush(stdout);
    const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    m_out = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
    const int target = verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target >= 0) {
        ::dup2(target, STDOUT_FILENO);
        ::close(target);
    }
}

CliOutput::~CliOutput()
{
    if (m_out)
        std::fclose(m_out);
}

void CliOutput::write(const QByteArray &bytes)
{
    std::FILE *out = m_out ? m_out : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

namespace {

// A terminal acts on controls (C0, DEL, C1) and on line and paragraph separators; format
// characters (bidirectional overrides that reorder the line, zero-width ones that make two
// names look alike) change what it shows without showing themselves.
bool needsEscape(char32_t code)
{
    const QChar::Category category = QChar::category(code);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// The code point at index and how many UTF-16 units it takes.
std::pair<char32_t, qsizetype> codePointAt(const QString &text, qsizetype index)
{
    const QChar unit = text.at(index);
    if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text.at(index + 1)), 2};
    return {unit.unicode(), 1};
}

QString jsonEscape(char16_t unit)
{
    return QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
}

// Qt writes C0 controls in JSON strings as escapes but everything else as it is. The rest of
// what the plain output escapes becomes a \u escape too: the same strings for a JSON reader,
// and nothing that acts on a terminal showing the document. Only strings hold such characters.
QByteArray withEscapedControls(const QByteArray &json)
{
    if (std::all_of(json.cbegin(), json.cend(), [](char byte) { return uchar(byte) < 0x7F; }))
        return json;
    const QString text = QString::fromUtf8(json);
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [code, width] = codePointAt(text, i);
        if (code >= 0x7F && needsEscape(code)) {
            for (qsizetype unit = 0; unit < width; ++unit)
                escaped += jsonEscape(text.at(i + unit).unicode());
        } else {
            escaped += QStringView(text).mid(i, width);
        }
        i += width;
    }
    return escaped.toUtf8();
}

} // namespace

QString CliOutput::escaped(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [code, width] = codePointAt(text, i);
        const QStringView character = QStringView(text).mid(i, width);
        i += width;
        if (!needsEscape(code)) {
            shown += character;
            continue;
        }
        switch (code) {
        case U'\n':
            shown += QLatin1String("\\n");
            break;
        case U'\r':
            shown += QLatin1String("\\r");
            break;
        case U'\t':
            shown += QLatin1String("\\t");
            break;
        default:
            if (code <= 0xFF)
                shown += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
            else if (code <= 0xFFFF)
                shown += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
            else
                shown += QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0'));
        }
    }
    return shown;
}

void CliOutput::line(const QString &text)
{
    if (!m_json)
        write(escaped(text).toUtf8() + '\n');
}

void CliOutput::diffLine(const QString &text, const char *colour)
{
    if (m_json)
        return;
    QString shown;
    const QStringList parts = text.split(QLatin1Char('\t'));
    for (qsizetype i = 0; i < parts.size(); ++i)
        shown += (i > 0 ? QStringLiteral("\t") : QString()) + escaped(parts[i]);
    if (colour && this->colour())
        shown = QStringLiteral("\x1b[%1m").arg(QLatin1String(colour)) + shown + QStringLiteral("\x1b[m");
    write(shown.toUtf8() + '\n');
}

bool CliOutput::colour() const
{
    return ::isatty(::fileno(m_out ? m_out : stdout)) == 1 && qEnvironmentVariableIsEmpty("NO_COLOR");
}

void CliOutput::table(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], escaped(row[i]).size());
        }
    for (const QStringList &row : rows) {
        QString text;
        for (qsizetype i = 0; i < row.size(); ++i)
            text += i + 1 < row.size() ? escaped(row[i]).leftJustified(widths[i] + 2) : escaped(row[i]);
        // An empty last column leaves no padding behind.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        line(text);
    }
}

void CliOutput::document(const QJsonDocument &document)
{
    if (m_json)
        write(withEscapedControls(document.toJson(QJsonDocument::Indented)));
}

void CliOutput::jsonLine(const QJsonObject &object)
{
    if (m_json)
        write(withEscapedControls(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n');
}

void CliOutput::error(const QString &text)
{
    const QByteArray bytes = escaped(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

bool CliOutput::errorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
