#include "cli-output.h"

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

// The characters that make a terminal reorder the text around them.
bool isBidiControl(char16_t unit)
{
    return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
        || (unit >= 0x2066 && unit <= 0x2069);
}

} // namespace

QString CliOutput::escaped(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        const QChar::Category category = character.category();
        const bool unsafe = category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || isBidiControl(unit);
        if (!unsafe) {
            shown += character;
            continue;
        }
        switch (unit) {
        case u'\n':
            shown += QLatin1String("\\n");
            break;
        case u'\r':
            shown += QLatin1String("\\r");
            break;
        case u'\t':
            shown += QLatin1String("\\t");
            break;
        default:
            shown += unit <= 0xFF ? QStringLiteral("\\x%1").arg(uint(unit), 2, 16, QLatin1Char('0'))
                                  : QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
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
        write(document.toJson(QJsonDocument::Indented));
}

void CliOutput::jsonLine(const QJsonObject &object)
{
    if (m_json)
        write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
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
