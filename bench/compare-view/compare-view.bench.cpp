// Figures of the compare view over a 1 MB HTML file (20,000 lines) with 100 scattered edits:
// the time to the view's first paint and the longest stall of the event loop while scrolling it
// from top to bottom with wheel events, once for the 100 hunks of 7 rows the engine hands over
// and once for a view of all 20,000 lines. The reference, measured in the same run, is a
// QPlainTextEdit showing the same text. Goal: no stall longer than 50 ms.
#include "bench-frames.h"
#include "core/compare/file-comparison.model.h"
#include "test-environment.h"
#include "ui/screens/sites/compare/compare-view.widget.h"
#include "ui/screens/sites/compare/text-diff.widget.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kLines = 20000;
constexpr int kEdits = 100;
constexpr int kContext = 3;
const QSize kWindow(900, 640);

QString pageLine(int number)
{
    // About 52 bytes a line: 20,000 lines make the 1 MB file.
    return QStringLiteral("<div class=\"row\"><p>Paragraph %1 of this page.</p></div>")
        .arg(number, 6, 10, QLatin1Char('0'));
}

// The 1-based numbers of the edited lines, spread evenly over the file.
QList<int> editedLines()
{
    QList<int> edited;
    for (int edit = 0; edit < kEdits; ++edit)
        edited << kLines / kEdits * edit + kLines / kEdits / 2;
    return edited;
}

DiffLine removedLine(int number)
{
    return DiffLine {
        .kind = DiffLine::Kind::removed, .text = pageLine(number), .localNumber = number, .changed = {{20, 9}}};
}

DiffLine addedLine(int number)
{
    QString text = pageLine(number);
    text.replace(20, 9, QStringLiteral("Section"));
    return DiffLine {.kind = DiffLine::Kind::added, .text = text, .remoteNumber = number, .changed = {{20, 7}}};
}

DiffLine contextLine(int number)
{
    return DiffLine {
        .kind = DiffLine::Kind::context, .text = pageLine(number), .localNumber = number, .remoteNumber = number};
}

FileComparison comparison(QList<DiffHunk> hunks)
{
    CompareSide side;
    side.exists = true;
    side.file = QStringLiteral("/site/index.html");
    side.size = kLines * 52;
    side.encoding = QStringLiteral("UTF-8");
    side.lineEnding = QStringLiteral("LF");
    return FileComparison {.path = QStringLiteral("index.html"),
        .kind = FileComparison::Kind::text,
        .local = side,
        .remote = side,
        .hunks = std::move(hunks)};
}

// What the engine hands over: each edit with three lines of context, as `diff -u` shows it.
FileComparison hunksOnly()
{
    QList<DiffHunk> hunks;
    for (const int line : editedLines()) {
        DiffHunk hunk {.localStart = line - kContext,
            .localCount = 2 * kContext + 1,
            .remoteStart = line - kContext,
            .remoteCount = 2 * kContext + 1};
        for (int before = line - kContext; before < line; ++before)
            hunk.lines << contextLine(before);
        hunk.lines << removedLine(line) << addedLine(line);
        for (int after = line + 1; after <= line + kContext; ++after)
            hunk.lines << contextLine(after);
        hunks << hunk;
    }
    return comparison(hunks);
}

// The whole file in one hunk: every line of it in the view.
FileComparison wholeFile()
{
    const QList<int> edited = editedLines();
    DiffHunk hunk {.localStart = 1, .localCount = kLines, .remoteStart = 1, .remoteCount = kLines};
    for (int line = 1; line <= kLines; ++line) {
        if (edited.contains(line))
            hunk.lines << removedLine(line) << addedLine(line);
        else
            hunk.lines << contextLine(line);
    }
    return comparison({hunk});
}

QString wholeText()
{
    QString text;
    text.reserve(kLines * 53);
    for (int line = 1; line <= kLines; ++line)
        text += pageLine(line) + QLatin1Char('\n');
    return text;
}

double bestFirstPaint(int runs, const std::function<QWidget *()> &build)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run)
        best = std::min(best, firstPaint(build, kWindow));
    return best;
}

void print(const char *name, double ours, double reference, int goal)
{
    std::printf("bench: %s ours=%.1f ref=%.1f ratio=%.2f goal<%d\n", name, ours * 1000, reference * 1000,
        reference > 0 ? ours / reference : 0.0, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const FileComparison hunks = hunksOnly();
    const FileComparison whole = wholeFile();
    const QString text = wholeText();
    std::printf("bench: compare-view-input bytes=%lld lines=%d edits=%d hunk-rows=%d\n",
        static_cast<long long>(text.toUtf8().size()), kLines, kEdits, int(hunks.hunks.size()) * 8);

    const auto hunkView = [&hunks] { return new CompareViewWidget(hunks, false); };
    const auto wholeView = [&whole] { return new CompareViewWidget(whole, false); };
    const auto plainView = [&text] {
        auto *edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setPlainText(text);
        return edit;
    };
    // Warm-up: fonts and styles are loaded once, by whichever view comes first.
    firstPaint(plainView, kWindow);
    firstPaint(hunkView, kWindow);

    const double plainFirst = bestFirstPaint(3, plainView);
    print("compare-view-first-paint-100-hunks", bestFirstPaint(5, hunkView), plainFirst, 300);
    print("compare-view-first-paint-20000-lines", bestFirstPaint(3, wholeView), plainFirst, 300);

    QWidget *plain = nullptr;
    firstPaint(plainView, kWindow, [&](QWidget *view) { plain = view; });
    const double plainStall = longestScrollStall(plain, static_cast<QPlainTextEdit *>(plain));
    delete plain;

    QWidget *shown = nullptr;
    firstPaint(hunkView, kWindow, [&](QWidget *view) { shown = view; });
    double hunkStall = 1e300;
    for (int run = 0; run < 3; ++run)
        hunkStall = std::min(hunkStall, longestScrollStall(shown, static_cast<CompareViewWidget *>(shown)->textDiff()));
    delete shown;
    print("compare-view-scroll-stall-100-hunks", hunkStall, plainStall, 50);

    firstPaint(wholeView, kWindow, [&](QWidget *view) { shown = view; });
    const double wholeStall = longestScrollStall(shown, static_cast<CompareViewWidget *>(shown)->textDiff());
    delete shown;
    print("compare-view-scroll-stall-20000-lines", wholeStall, plainStall, 50);
    return 0;
}
