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

void CliOutput::line(const QString &text)
{
    if (!m_json)
        write(text.toUtf8() + '\n');
}

void CliOutput::table(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const QStringList &row : rows) {
        QString text;
        for (qsizetype i = 0; i < row.size(); ++i)
            text += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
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
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

bool CliOutput::errorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
