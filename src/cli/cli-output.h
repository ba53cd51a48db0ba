#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdio>

// Where the command line writes. The engine's diagnostics print to the process's standard
// output, so the command's own output goes to a copy of it taken before that is redirected:
// scripts then read only what the command prints.
class CliOutput {
public:
    // Takes the copy of standard output and sends the diagnostics to standard error
    // (verbose) or nowhere.
    CliOutput(bool json, bool verbose);
    ~CliOutput();
    CliOutput(const CliOutput &) = delete;
    CliOutput &operator=(const CliOutput &) = delete;

    bool json() const { return m_json; }
    // One line of human output (nothing in JSON mode).
    void line(const QString &text = {});
    // Columns padded to the widest cell of each; the last column is not padded.
    void table(const QList<QStringList> &rows);
    // The command's one JSON document (JSON mode only), its controls escaped (see escaped()).
    void document(const QJsonDocument &document);
    void document(const QJsonObject &object) { document(QJsonDocument(object)); }
    // A JSON object on one line (watch, JSON mode only).
    void jsonLine(const QJsonObject &object);
    // One line of a diff (nothing in JSON mode): escaped like line() except for tabs, in the
    // given SGR colour ("31", "32", "36") when colour() allows it.
    void diffLine(const QString &text, const char *colour = nullptr);
    // Whether the output is a terminal and NO_COLOR is not set.
    bool colour() const;
    // Errors, hints and progress: always standard error.
    static void error(const QString &text);
    static bool errorIsTerminal();

    // Titles, slugs, paths and error texts come from the service and the disk. Printed raw,
    // their control characters would move the cursor, clear the screen, retitle the window or
    // forge a line of their own, bidirectional overrides would reorder what the line shows,
    // and zero-width characters would make two different names print alike; each such
    // character is written as a visible escape ("\n", "\x1b", "\u202e", "\u200b").
    // line(), table() and error() apply it to everything they print: a text of several lines
    // is printed one line at a time. The JSON documents carry the same characters as \u escapes.
    static QString escaped(const QString &text);

private:
    void write(const QByteArray &bytes);

    bool m_json;
    std::FILE *m_out = nullptr;
};
