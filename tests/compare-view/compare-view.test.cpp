/*
 * Tests how a changed file is compared from the two review dialogs, from the row's "Compare"
 * through to the view with its lines, pictures or sizes. The comparisons are ready-made values
 * built by the helpers: a Comparer plays the review's compare action, the dialog calls it for a
 * row, and the answer opens a compare view in place of the list. Some tests build that view alone,
 * some show a dialog alone, and those about focus, size or layout memory open the dialog in an
 * AppWindow through the popup service. The service registry, the theme and the chosen layout are
 * shared by the whole run, so they are reset around each test.
 */
#include "accessibility-check.h"
#include "app-window.h"
#include "contrast-check.h"
#include "core/config/app-config.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/compare/file-compare.controller.h"
#include "core/screens/sites/compare/line-wrap.h"
#include "recording-feedback.h"
#include "recording-opener.h"
#include "recording-toast.h"
#include "settle.h"
#include "test-environment.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/compare/compare-pages.widget.h"
#include "ui/screens/sites/compare/compare-view.widget.h"
#include "ui/screens/sites/compare/image-compare.widget.h"
#include "ui/screens/sites/compare/other-file-compare.widget.h"
#include "ui/screens/sites/compare/text-diff.widget.h"
#include "ui/screens/sites/review-dialogs.gui.h"
#include "ui/screens/sites/sync-conflict-popup/sync-conflict-popup.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"
#include "ui/theme/text-style-helpers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>

// Test data columns carry their values through Qt's meta-type system: notes_data has a
// FileComparison column, compareViewKeepsTheDialogsSize_data a DiffLayout one. The macro has to
// stand at global scope, before the first use.
Q_DECLARE_METATYPE(FileComparison)
Q_DECLARE_METATYPE(DiffLayout)

// Holds a comparison back until the test opens it: the row's busy state can be seen meanwhile.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // A signal is not stored: it wakes only a call that is already waiting, so a test must emit it
    // after the comparison has started.
    void opened();
};

namespace {

using Kind = SiteChangesReview::Kind;

// All fields stay at their defaults; the tests look at files and comparisons, none at the site's
// own data.
SiteModel aSite()
{
    return SiteModel(SiteModel::Fields {});
}

// The order of `paths` matters, since the tests address the rows by it: row 0 is the first path.
// `same` names those paths that the review already knows to be equal, before any comparison.
QList<ReviewEntry> entries(const QStringList &paths, const QStringList &same = {})
{
    QList<ReviewEntry> found;
    for (const QString &path : paths)
        found << ReviewEntry {
            .path = path, .modified = QDateTime::currentSecsSinceEpoch() - 300, .sameContent = same.contains(path)};
    return found;
}

// The hash is only the size written out, so sides of equal size get equal hashes, as both do in
// wordChange; a test about equal bytes sets `identical` itself. The date is fixed, and
// openBothOpensBothVersions looks for its year in the shown text.
CompareSide side(const QString &file, qint64 size, bool changed = true)
{
    return CompareSide {.exists = true,
        .file = file,
        .size = size,
        .modified = QDateTime(QDate(2026, 3, 5), QTime(16, 7)),
        .hash = QString::number(size),
        .changedSinceSync = changed,
        .encoding = QStringLiteral("UTF-8"),
        .lineEnding = QStringLiteral("LF")};
}

// One number serves both sides. That holds in wordChange because one line replaces one line, so
// the numbers after the change do not drift apart.
DiffLine context(const QString &text, int number)
{
    return DiffLine {.kind = DiffLine::Kind::context, .text = text, .localNumber = number, .remoteNumber = number};
}

// index.html, where "home" became "back" on line 12: one hunk with three lines of context.
FileComparison wordChange(const QString &path = QStringLiteral("index.html"))
{
    // The remote side is marked as not changed since the last sync, which is where the "as last
    // synced" in its caption comes from.
    FileComparison comparison {.path = path,
        .kind = FileComparison::Kind::text,
        .local = side(QStringLiteral("/site/") + path, 400),
        .remote = side(QStringLiteral("/tmp/remote/") + path, 400, false)};
    DiffHunk hunk {.localStart = 9, .localCount = 7, .remoteStart = 9, .remoteCount = 7};
    // A span in `changed` is a start and a length: "<h1>" takes 4 characters and "Welcome " 8, so
    // the differing word starts at 12 and is 4 long. The removed line is at index 3 and the added
    // one at index 4; longLineChange and farChangeIsInView rely on these places.
    hunk.lines << context(QStringLiteral("<body>"), 9) << context(QStringLiteral("\t<main>"), 10)
               << context(QStringLiteral("<header>"), 11)
               << DiffLine {.kind = DiffLine::Kind::removed,
                      .text = QStringLiteral("<h1>Welcome home</h1>"),
                      .localNumber = 12,
                      .changed = {{12, 4}}}
               << DiffLine {.kind = DiffLine::Kind::added,
                      .text = QStringLiteral("<h1>Welcome back</h1>"),
                      .remoteNumber = 12,
                      .changed = {{12, 4}}}
               << context(QStringLiteral("</header>"), 13) << context(QStringLiteral("</main>"), 14)
               << context(QStringLiteral("</body>"), 15);
    comparison.hunks << hunk;
    return comparison;
}

// index.html with a heading too long for a narrow view: the removed line and the added one
// differ in one word, far enough along to lie past the first wrap.
FileComparison longLineChange()
{
    // Starts from wordChange and replaces only the dates and the two changed lines, so line
    // numbers, hunk counts and context stay as they are there.
    FileComparison comparison = wordChange();
    // The captions are expected as "Mar 5, 4:07 PM", without a year. Taking the current year keeps
    // that expectation true whenever the test runs.
    const QDateTime thisYear(QDate(QDate::currentDate().year(), 3, 5), QTime(16, 7));
    comparison.local.modified = comparison.remote.modified = thisYear;
    DiffHunk &hunk = comparison.hunks.first();
    // The spans below take their start from this text's length, 59, so the text can be edited
    // without marking the wrong word. Both words start at the same place but are 4 and 5
    // characters long, which unifiedReadsAtTheWindowsWidth uses to compare their left edges and
    // widths.
    const QString before = QStringLiteral("<h1 class=\"title\">Welcome to the pages of our little team, ");
    hunk.lines[3].text = before + QStringLiteral("home of good bread</h1>");
    hunk.lines[3].changed = {{int(before.size()), 4}};
    hunk.lines[4].text = before + QStringLiteral("baker of good bread</h1>");
    hunk.lines[4].changed = {{int(before.size()), 5}};
    return comparison;
}

// The review's compare: answers each path from `answers`, or fails with `failure`; while a
// gate is set it waits for the gate to open first.
struct Comparer {
    // One list of paths for each call, noted before the gate and the failure are looked at, so a
    // call that waits or fails is counted too.
    QList<QStringList> asked = {};
    // Matched by path and returned in this order. A path that has no answer here is left out
    // without an error, which gives an empty result when it was the only one asked.
    QList<FileComparison> answers = {};
    // When not empty, the call throws with this text, even if `answers` holds a match.
    QString failure = {};
    // Not owned: it has to outlive any call that waits on it. With null the call answers without
    // waiting.
    Gate *gate = nullptr;

    // The action refers back to this object, so the Comparer must outlive the dialog and stay at
    // its address. In return its fields are read at each call: a test can change `failure` or
    // `answers` while the dialog is open, and the next click sees it.
    std::function<QCoro::Task<QList<FileComparison>>(QStringList)> action()
    {
        // A coroutine lambda reaches its captures through the lambda object, even after it
        // resumes. The std::function made here must therefore stay alive while a call waits at the
        // gate.
        return [this](QStringList paths) -> QCoro::Task<QList<FileComparison>> {
            asked << paths;
            // Everything above the wait runs as soon as the action is called; the failure and the
            // answers are looked up only once the gate has opened.
            if (gate) {
                auto opening = qCoro(gate, &Gate::opened);
                co_await std::move(opening);
            }
            // Thrown inside the coroutine, the exception is kept in the task and comes out where
            // the dialog's side awaits it.
            if (!failure.isEmpty())
                throw AppException::raised(failure);
            QList<FileComparison> found;
            for (const FileComparison &answer : std::as_const(answers))
                if (paths.contains(answer.path))
                    found << answer;
            co_return found;
        };
    }
};

// With a null `comparer` the review's `compare` stays empty, the case in which the rows offer no
// "Compare". The pointer must stay valid as long as the review can be used.
SiteChangesReview review(Kind kind, QList<ReviewEntry> listed, Comparer *comparer)
{
    SiteChangesReview made {.site = aSite(), .kind = kind, .entries = std::move(listed)};
    // One action serves all four choices: it finishes at once with a default outcome. It captures
    // nothing, so copies of it can safely outlive this function.
    const SiteChangesReview::PathsAction nothing
        = [](QStringList) -> QCoro::Task<OperationOutcome> { co_return OperationOutcome {}; };
    made.applySelected = made.discardSelected = made.keepLocal = made.keepRemote = nothing;
    if (comparer)
        made.compare = comparer->action();
    return made;
}

// The dialog the window shows for the review, on its own.
std::unique_ptr<QWidget> dialogFor(SiteChangesReview shown, UrlLauncherService *launcher = nullptr)
{
    // Static because the controllers are given their addresses while the dialog lives on after
    // this call; locals would be gone by then. They are shared by all dialogs made here, which
    // does no harm as no test reads what they recorded.
    static RecordingPopup popup;
    static RecordingNavigation navigation;
    std::unique_ptr<QWidget> dialog;
    // The kind alone decides the dialog's class, and the tests cast the result back with
    // static_cast. The cast must match the kind passed in: SyncConflictPopupWidget for conflicts,
    // ChangesPopupWidget for the others.
    if (shown.isConflicts())
        dialog = std::make_unique<SyncConflictPopupWidget>(
            aSite(), std::make_shared<SyncConflictPopupController>(std::move(shown), &navigation, launcher));
    else
        dialog = std::make_unique<ChangesPopupWidget>(
            aSite(), std::make_shared<ChangesPopupController>(std::move(shown), &popup, launcher));
    // The same 446 by 599 that the window tests call the real window, here given to the dialog
    // itself.
    dialog->resize(446, 599);
    dialog->show();
    return dialog;
}

// Searches the whole widget tree below the dialog, so it works for either dialog class. It gives
// null if there is no list, and the helpers below use the result unchecked.
FileListWidget *listOf(QWidget *dialog)
{
    return dialog->findChild<FileListWidget *>();
}

ComparePagesWidget *pagesOf(QWidget *dialog)
{
    return dialog->findChild<ComparePagesWidget *>();
}

// Reads what the model tells the delegate for a role, so a test can check a row's state without
// looking at pixels.
QVariant rowData(QWidget *dialog, int row, int role)
{
    FileListWidget *list = listOf(dialog);
    return list->model()->index(row, 0).data(role);
}

// The role holds the enum as an int. A role without data would read as 0, not as an error.
FileRow::Compare compareState(QWidget *dialog, int row)
{
    return FileRow::Compare(rowData(dialog, row, FileRow::compare).toInt());
}

// Scrolls first, because visualRect is in viewport coordinates and a row outside the viewport
// could not be hit. The click goes to the viewport, which is where an item view gets its mouse
// events, and the delegate tells where "Compare" lies in the row.
void clickCompare(FileListWidget *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, FileRowDelegate::compareRect(list->visualRect(index)).center());
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Tab, as a keyboard user presses it, until `reached` holds; false after a dozen presses.
bool tabUntil(const std::function<bool()> &reached)
{
    // The limit ends the loop when the focus goes round without `reached` ever holding.
    for (int press = 0; press < 12; ++press) {
        if (reached())
            return true;
        // Asked anew for every press, because each Tab may move the focus to another widget. It is
        // null while no window of the application is active, so a caller has to wait for an active
        // window first.
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return false;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Looks once more, since the loop tests only before a press and would miss what the twelfth
    // one reached.
    return reached();
}

// The dialog's card in the window: its size is the dialog's.
QSize cardSize(const AppWindow &window)
{
    return window.newest<PopupWrapperWidget>()->card()->size();
}

// A review's dialog open in the window, from either kind of review.
QWidget *openInWindow(AppWindow &window, SiteChangesReview shown)
{
    // Outlives the call for the same reason as in dialogFor: the dialog opened here keeps working
    // after the function returns.
    static RecordingNavigation navigation;
    // The registry takes ownership, and the plain pointer is kept only to open the dialog. The
    // service is destroyed when the registry is cleared, so the pointer must not be kept beyond
    // the test.
    auto *service = new WindowPopupService;
    ServiceRegistry::instance().put<PopupService>(std::unique_ptr<PopupService>(service));
    // Read before `shown` is moved away; afterwards its kind could no longer be relied on.
    const bool conflicts = shown.isConflicts();
    ReviewDialogs::open(service, &navigation, nullptr, std::move(shown));
    // First the dialog must be there, then its animation must have ended; a size or a pixel read
    // earlier could belong to a frame in between.
    settle(untilOpen(&window.layer));
    untilAnimationsEnd(&window.layer);
    return conflicts ? static_cast<QWidget *>(window.newest<SyncConflictPopupWidget>())
                     : static_cast<QWidget *>(window.newest<ChangesPopupWidget>());
}

// The row's compare view once its comparison has come back and the dialog has settled.
CompareViewWidget *compareInWindow(AppWindow &window, QWidget *dialog, int row)
{
    clickCompare(listOf(dialog), row);
    // Gives null on a timeout instead of checking here: QVERIFY leaves with a plain return, which
    // a function with a result cannot use. The callers check the pointer.
    if (!QTest::qWaitFor([dialog] { return pagesOf(dialog)->compareView() != nullptr; }))
        return nullptr;
    untilAnimationsEnd(&window.layer);
    return pagesOf(dialog)->compareView();
}

// `point` is in the widget's own coordinates while the grabbed image is in device pixels: at a
// ratio of 2, (10, 4) reads the pixel (20, 8). Every call grabs the whole widget, so a test that
// reads many pixels takes one image itself.
QColor pixelAt(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point * widget->devicePixelRatio());
}

// The format follows from the name's suffix. The file is removed together with `dir`, so `dir` has
// to live as long as anything that shows the picture.
QString writePicture(const QTemporaryDir &dir, const QString &name, QSize size, QColor color)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    const QString file = dir.filePath(name);
    picture.save(file);
    return file;
}

} // namespace

class CompareViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row, and drops the popup service that the one before
    // had put there. What the last one leaves is cleared in cleanupTestCase.
    void init() { ServiceRegistry::instance().clear(); }
    // Runs after a failed test as well, when a failed check has returned before the test's own
    // last lines. A layout left chosen would win over the one picked by width and break the tests
    // that expect unified in a narrow view and side by side in a wide one.
    void cleanup()
    {
        CurrentTheme::instance().setMode(UiThemeMode::light, false);
        CompareViewWidget::setChosenLayout(std::nullopt);
    }
    void cleanupTestCase() { ServiceRegistry::instance().clear(); }

    // In the window, from either dialog: Tab reaches the row's "Compare", Enter starts the
    // comparison while the window goes on (the row shows it is busy), the view opens inside the
    // dialog, and Escape comes back to the list, not out of the dialog.
    void compareByKeyboard_data()
    {
        // The flag picks the review's kind, the dialog class to look for and the screenshot's
        // name; the steps are the same for both.
        QTest::addColumn<bool>("conflicts");
        QTest::addRow("changes") << false;
        QTest::addRow("conflicts") << true;
    }
    void compareByKeyboard()
    {
        QFETCH(bool, conflicts);
        AppWindow window;
        auto *service = new WindowPopupService;
        ServiceRegistry::instance().put<PopupService>(std::unique_ptr<PopupService>(service));
        RecordingNavigation navigation;
        Gate gate;
        // The gate keeps the comparison unfinished between the key press and the emit below, so
        // the busy state can be checked without a race.
        Comparer comparer {.answers = {wordChange()}, .gate = &gate};
        ReviewDialogs::open(service, &navigation, nullptr,
            review(conflicts ? Kind::conflicts : Kind::localChanges,
                entries({QStringLiteral("index.html"), QStringLiteral("about.html")}), &comparer));
        // The window has to be active before the Tab walk, because tabUntil sends its keys to the
        // application's focus widget.
        window.layer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.layer));
        settle(untilOpen(&window.layer));
        QWidget *dialog = conflicts ? static_cast<QWidget *>(window.newest<SyncConflictPopupWidget>())
                                    : static_cast<QWidget *>(window.newest<ChangesPopupWidget>());
        QVERIFY(dialog);
        FileListWidget *list = listOf(dialog);
        // The list is one focus widget with two stops in a row, the checkbox and "Compare".
        // hasFocus alone would already hold at the checkbox.
        QVERIFY(tabUntil([list] { return list->hasFocus() && list->compareFocused(); }));
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->showsFocusRing());
        saveInBothThemes(&window.layer,
            conflicts ? QStringLiteral("compare-conflict-row-focus") : QStringLiteral("compare-changes-row-focus"));

        // The checks that follow need no waiting: the key press calls the Comparer directly, and
        // its coroutine runs on until it reaches the gate.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(comparer.asked, QList<QStringList>({{QStringLiteral("index.html")}}));
        QCOMPARE(compareState(dialog, 0), FileRow::Compare::busy);
        // Only the compared row turns busy; the other can still be compared.
        QCOMPARE(compareState(dialog, 1), FileRow::Compare::ready);
        QVERIFY(pagesOf(dialog)->listPage()->isVisible());
        // A second press while one runs asks nothing more.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(comparer.asked.size(), 1);

        // The waiting coroutine resumes here, but its answer may need some turns of the event loop
        // to reach the dialog, hence the QTRY below.
        Q_EMIT gate.opened();
        QTRY_VERIFY(pagesOf(dialog)->compareView());
        CompareViewWidget *view = pagesOf(dialog)->compareView();
        QVERIFY(view->isVisible());
        QVERIFY(!pagesOf(dialog)->listPage()->isVisible());
        QCOMPARE(view->comparison().path, QStringLiteral("index.html"));
        // The busy mark must go once the answer is in, or the row could not be compared again
        // after coming back.
        QCOMPARE(compareState(dialog, 0), FileRow::Compare::ready);
        // The Escape below is sent to this button, so the focus has to have arrived there first.
        QTRY_VERIFY(view->backButton()->hasFocus());
        saveInBothThemes(&window.layer,
            conflicts ? QStringLiteral("compare-conflict-in-window") : QStringLiteral("compare-changes-in-window"));

        QTest::keyClick(view->backButton(), Qt::Key_Escape);
        QVERIFY(!pagesOf(dialog)->compareView());
        QVERIFY(pagesOf(dialog)->listPage()->isVisible());
        // The depth is 2 while the dialog is open and 1 after it closes. The first Escape must
        // leave it at 2; the second, sent from the list, brings it down.
        QCOMPARE(window.root->depth(), 2);
        // The focus returns to the very stop that started the comparison, not merely to the list.
        QVERIFY(list->hasFocus() && list->compareFocused());
        // Shift+Tab goes back from "Compare" to the row's checkbox, still in the list.
        QTest::keyClick(list, Qt::Key_Backtab);
        QVERIFY(list->hasFocus() && !list->compareFocused());
        QTest::keyClick(list, Qt::Key_Escape);
        settle(untilOpen(&window.layer));
        QTRY_COMPARE(window.root->depth(), 1);
    }

    // "Back" returns to the list as it was left: the ticks the user set stay set.
    void backKeepsTheSelection()
    {
        // Answers only for about.html, the third row, so the row compared differs from the row
        // unticked.
        Comparer comparer {.answers = {wordChange(QStringLiteral("about.html"))}};
        auto dialog = dialogFor(review(Kind::localChanges,
            entries({QStringLiteral("index.html"), QStringLiteral("css/site.css"), QStringLiteral("about.html")}),
            &comparer));
        auto *changes = static_cast<ChangesPopupWidget *>(dialog.get());
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // All three files start ticked, so this click takes css/site.css out and leaves 2 of 3.
        QTest::mouseClick(listOf(dialog.get())->viewport(), Qt::LeftButton, {},
            FileRowDelegate::checkboxRect(listOf(dialog.get())->visualRect(listOf(dialog.get())->model()->index(1, 0)))
                .center());
        QCOMPARE(changes->headerLabel()->text(), QStringLiteral("Changed Files (2 of 3 selected)"));

        clickCompare(listOf(dialog.get()), 2);
        QTRY_VERIFY(pagesOf(dialog.get())->compareView());
        // Comparing does not tick or untick anything.
        QCOMPARE(changes->headerLabel()->text(), QStringLiteral("Changed Files (2 of 3 selected)"));
        // The list must come back with index.html and about.html ticked, and with the compared row
        // 2 as its current one.
        click(pagesOf(dialog.get())->compareView()->backButton());
        QVERIFY(!pagesOf(dialog.get())->compareView());
        QVERIFY(changes->fileList()->isVisible());
        QCOMPARE(changes->controller()->selectedFilePaths(),
            QStringList({QStringLiteral("index.html"), QStringLiteral("about.html")}));
        QCOMPARE(changes->headerLabel()->text(), QStringLiteral("Changed Files (2 of 3 selected)"));
        QCOMPARE(changes->fileList()->currentIndex().row(), 2);
    }

    // A comparison that fails says why at its row, as a person reads it (not "Exception: …");
    // the list and its choices stay, and the next try works and clears it.
    void failedCompareShowsItsError()
    {
        // The failure is looked at before the answers, so the first try fails. Clearing it later
        // lets the same answer through without a new dialog.
        Comparer comparer {.answers = {wordChange()}, .failure = QStringLiteral("The service did not answer")};
        auto dialog = dialogFor(
            review(Kind::conflicts, entries({QStringLiteral("index.html"), QStringLiteral("about.html")}), &comparer));
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto *conflicts = static_cast<SyncConflictPopupWidget *>(dialog.get());
        // This dialog starts with nothing ticked, so one toggle selects index.html alone. The
        // failure must leave that selection as it is.
        conflicts->controller()->toggle(0);
        clickCompare(listOf(dialog.get()), 0);
        const auto failure = [&](int row) { return rowData(dialog.get(), row, FileRow::compareFailure).toString(); };
        QTRY_COMPARE(failure(0), QStringLiteral("Could not compare: The service did not answer"));
        QCOMPARE(rowData(dialog.get(), 0, Qt::ToolTipRole).toString(), failure(0));
        // The error belongs to the row that was compared; its neighbour stays without one.
        QCOMPARE(failure(1), QString());
        QVERIFY(!pagesOf(dialog.get())->compareView());
        QVERIFY(listOf(dialog.get())->isVisible());
        QCOMPARE(compareState(dialog.get(), 0), FileRow::Compare::ready);
        QCOMPARE(conflicts->controller()->selectedFiles(), QStringList {QStringLiteral("index.html")});
        // Painted at the row, in the theme's warning shade for text, under its "Compare".
        FileListWidget *list = listOf(dialog.get());
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // One image is taken for the whole search, since a grab for every pixel would be slow.
        const QImage painted = list->viewport()->grab().toImage();
        // Resolved in the theme that is on now, so it has to be read before saveInBothThemes
        // switches themes.
        const QColor warning = TextStyle().warningColor().resolvedColor();
        bool warningInRow = false;
        // Looks at every point from the lower edge of "Compare" to the row's bottom and stops at
        // the first match. One pixel of the exact shade is enough: the smoothed edges of letters
        // are mixed with the background and would not match.
        for (int y = FileRowDelegate::compareRect(row, true).bottom(); y < row.bottom() && !warningInRow; ++y)
            for (int x = row.left(); x < row.right() && !warningInRow; ++x)
                warningInRow = painted.pixelColor(QPoint(x, y) * list->devicePixelRatio()) == warning;
        QVERIFY(warningInRow);
        saveInBothThemes(dialog.get(), QStringLiteral("compare-error"));

        comparer.failure.clear();
        clickCompare(list, 0);
        QTRY_VERIFY(pagesOf(dialog.get())->compareView());
        // A comparison that works takes away the error left by the one before.
        QCOMPARE(failure(0), QString());

        // An answer without the asked path is a failure too, not an empty view.
        click(pagesOf(dialog.get())->compareView()->backButton());
        // With no answers the Comparer returns an empty list and throws nothing, so the message
        // expected below has to come from the dialog's side.
        comparer.answers.clear();
        clickCompare(list, 0);
        QTRY_VERIFY(!failure(0).isEmpty());
        QCOMPARE(failure(0), QStringLiteral("Could not compare: No comparison came back for index.html"));
    }

    // Without the review's compare the rows have no "Compare", and Tab passes the list by.
    void noCompareWithoutTheReviewsCompare()
    {
        auto dialog = dialogFor(review(Kind::remoteChanges, entries({QStringLiteral("index.html")}), nullptr));
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(compareState(dialog.get(), 0), FileRow::Compare::none);
        FileListWidget *list = listOf(dialog.get());
        QVERIFY(!list->compareEnabled());
        // The focus comes in as if by Tab. With a compare action the list would have "Compare" as
        // a further stop; here the next Tab must not find one.
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->compareFocused());
    }

    // Equal bytes: known from the review at once, or found by a comparison; the conflict
    // dialog says that either choice loses nothing.
    void identicalContent_data()
    {
        QTest::addColumn<bool>("conflicts");
        QTest::addRow("changes") << false;
        QTest::addRow("conflicts") << true;
    }
    void identicalContent()
    {
        QFETCH(bool, conflicts);
        // An equal pair has no differing lines, so the hunks go as well as the flag being set.
        FileComparison same = wordChange(QStringLiteral("about.html"));
        same.identical = true;
        same.hunks.clear();
        Comparer comparer {.answers = {same}};
        // Three rows for three cases: index.html is known to be equal from the review, about.html
        // is found equal by comparing, and team.html is never compared and must stay without a
        // note.
        auto dialog = dialogFor(review(conflicts ? Kind::conflicts : Kind::localChanges,
            entries({QStringLiteral("index.html"), QStringLiteral("about.html"), QStringLiteral("team.html")},
                {QStringLiteral("index.html")}),
            &comparer));
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const auto strong = [&](int row) { return rowData(dialog.get(), row, FileRow::strongNote).toString(); };
        QCOMPARE(strong(0), QStringLiteral("identical content"));
        QCOMPARE(strong(1), QString());
        QCOMPARE(strong(2), QString());

        clickCompare(listOf(dialog.get()), 1);
        QTRY_VERIFY(pagesOf(dialog.get())->compareView());
        const QString said = conflicts ? QStringLiteral("Identical content: keeping either version loses nothing.")
                                       : QStringLiteral("Identical content: both sides hold the same bytes.");
        // The note is the only thing the view has to say: there are no lines, so no text part is
        // made.
        QCOMPARE(pagesOf(dialog.get())->compareView()->notes(), QStringList {said});
        QVERIFY(!pagesOf(dialog.get())->compareView()->textDiff());
        click(pagesOf(dialog.get())->compareView()->backButton());
        // The result of the comparison is kept at the row after the view has closed, so the row
        // now reads like the one known from the start.
        QCOMPARE(strong(1), QStringLiteral("identical content"));
        QCOMPARE(strong(2), QString());
        if (conflicts)
            QCOMPARE(rowData(dialog.get(), 1, FileRow::note).toString(), QStringLiteral("either choice loses nothing"));
        saveInBothThemes(dialog.get(),
            conflicts ? QStringLiteral("compare-conflict-identical") : QStringLiteral("compare-changes-identical"));
    }

    // A wide view shows the lines of each hunk side by side with their numbers; the changed
    // words painted on the deeper shade of their side, in both themes.
    void textShowsTheHunksSideBySide()
    {
        // Built without a dialog; the second argument tells whether the view belongs to a
        // conflict. At 820 pixels it picks side by side by itself, while the 600 of
        // farChangeIsInView gives unified.
        CompareViewWidget view(wordChange(), false);
        view.resize(820, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TextDiffWidget *text = view.textDiff();
        QVERIFY(text);
        QCOMPARE(text->shownLayout(), DiffLayout::sideBySide);
        const DiffRows &rows = text->diffRows();
        // Eight rows: the header, three of context, one that pairs the removed and the added line,
        // and three more of context. That puts the change on row 4. Unified gives nine, as the
        // pair takes two rows there.
        QCOMPARE(rows.rows().size(), 8);
        QVERIFY(rows.rows().at(0).isHeader());
        QCOMPARE(rows.hunkHeader(0), QStringLiteral("@@ -9,7 +9,7 @@"));
        // The removed line faces the added one on the same row.
        const int changedRow = 4;
        const DiffLine *local = rows.line(changedRow, TextDiffWidget::Side::local);
        const DiffLine *remote = rows.line(changedRow, TextDiffWidget::Side::remote);
        QVERIFY(local && remote);
        QCOMPARE(local->text, QStringLiteral("<h1>Welcome home</h1>"));
        QCOMPARE(local->localNumber, 12);
        QCOMPARE(remote->text, QStringLiteral("<h1>Welcome back</h1>"));
        QCOMPARE(remote->remoteNumber, 12);
        QCOMPARE(rows.line(1, TextDiffWidget::Side::local)->text, rows.line(1, TextDiffWidget::Side::remote)->text);
        // Checks that each side's caption gets the right side, role and layout; the wording itself
        // is checked in unifiedReadsAtTheWindowsWidth.
        QCOMPARE(view.captions(),
            QStringList({CompareViewWidget::caption(view.comparison().local, true, DiffLayout::sideBySide),
                CompareViewWidget::caption(view.comparison().remote, false, DiffLayout::sideBySide)}));

        for (const bool dark : {false, true}) {
            CurrentTheme::instance().setMode(dark ? UiThemeMode::dark : UiThemeMode::light, false);
            // Colours may still be changing after the switch, so the pixels are read only when the
            // animations are over.
            untilAnimationsEnd(&view);
            const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
            // The last argument is the index in the line's `changed` list. The result is a list
            // because a marked word can be split by a wrap; here the line fits, so it has one
            // rectangle.
            const QList<QRect> removedWord = text->spanRects(changedRow, TextDiffWidget::Side::local, 0);
            const QList<QRect> addedWord = text->spanRects(changedRow, TextDiffWidget::Side::remote, 0);
            QCOMPARE(removedWord.size(), 1);
            QCOMPARE(addedWord.size(), 1);
            QVERIFY(removedWord.first().width() > 10 && addedWord.first().width() > 10);
            // The added word has to lie in the right half, the service's column.
            QVERIFY(addedWord.first().left() > text->viewport()->width() / 2);
            // Above the letters, inside the span: the span's shade; past the line's end: the line's wash.
            QCOMPARE(pixelAt(text->viewport(), removedWord.first().topLeft() + QPoint(1, 0)), colors.diffRemovedWord);
            QCOMPARE(pixelAt(text->viewport(), addedWord.first().topLeft() + QPoint(1, 0)), colors.diffAddedWord);
            // Only "</h1>" follows the word, so 120 pixels further on there is no text left.
            QCOMPARE(pixelAt(text->viewport(), QPoint(addedWord.first().right() + 120, addedWord.first().center().y())),
                colors.diffAdded);
        }
        CurrentTheme::instance().setMode(UiThemeMode::light, false);
        saveInBothThemes(&view, QStringLiteral("compare-text"));
    }

    // A change far along a long line (a minified page is one line) is in view when the view
    // opens: the line wraps, and the view scrolls down to the change, never sideways.
    void farChangeIsInView()
    {
        FileComparison minified = wordChange();
        DiffHunk &hunk = minified.hunks.first();
        // Eleven characters repeated 400 times put 4400 in front of the change.
        const QString head = QStringLiteral("<p>text</p>").repeated(400);
        for (DiffLine &line : hunk.lines)
            if (line.kind != DiffLine::Kind::context) {
                // The span moves along with the text, from 12 to 4412; otherwise the mark would
                // stay near the line's start. Context lines are skipped as they have no span, and
                // first() needs one.
                line.text.prepend(head);
                line.changed.first().start += int(head.size());
            }
        CompareViewWidget view(minified, false);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TextDiffWidget *text = view.textDiff();
        QCOMPARE(text->shownLayout(), DiffLayout::unified);
        QCOMPARE(text->horizontalScrollBar()->value(), 0);
        QVERIFY(!text->horizontalScrollBar()->isVisible());
        // The change lies far below the first wrapped piece, so the view must have moved down on
        // its own.
        QVERIFY(text->verticalScrollBar()->value() > 0);
        // Unified: the removed line on row 4, the added one on row 5.
        const QList<QRect> removed = text->spanRects(4, TextDiffWidget::Side::local, 0);
        QCOMPARE(removed.size(), 1);
        QVERIFY(text->viewport()->rect().contains(removed.first()));
        // The pieces put together give the line again, so wrapping loses and repeats nothing. The
        // comparison with the raw text works because this line has no tab, which would be shown as
        // spaces.
        QCOMPARE(text->shownPieces(4, TextDiffWidget::Side::local).join(QString()), hunk.lines.at(3).text);
    }

    // How a line wraps into its column: after a space in the piece's second half, else at the
    // column's end; tabs take four cells; a character outside the Basic Multilingual Plane is
    // never split.
    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("pieces");
        QTest::addRow("fits") << QStringLiteral("<body>") << 10 << QStringList {QStringLiteral("<body>")};
        // Ten columns hold "Welcome ho"; the last space there is the eighth character, past the
        // middle, so the piece ends after it. "home to th" is cut after its eighth character in
        // the same way.
        QTest::addRow("at a space") << QStringLiteral("Welcome home to the team") << 10
                                    << QStringList {QStringLiteral("Welcome "), QStringLiteral("home to "),
                                           QStringLiteral("the team")};
        // The only space in the first ten characters is the second one, in the first half.
        // Breaking there would leave a piece of two characters, so the piece is filled to all ten.
        QTest::addRow("no space late enough")
            << QStringLiteral("a <p>text</p><p>text</p>") << 10
            << QStringList {QStringLiteral("a <p>text<"), QStringLiteral("/p><p>text"), QStringLiteral("</p>")};
        // The tab becomes four cells, which leaves four of the eight for "<mai". The spaces it
        // turns into end at the middle and so do not count as a late enough place to break.
        QTest::addRow("tab") << QStringLiteral("\t<main>x") << 8
                             << QStringList {QStringLiteral("    <mai"), QStringLiteral("n>x")};
        // The emoji takes two UTF-16 units, the fourth and the fifth. A cut at 4 would fall
        // between them, so it moves back to 3 and the pair opens the next piece.
        QTest::addRow("surrogate pair") << QStringLiteral("abc\U0001F600de") << 4
                                        << QStringList {QStringLiteral("abc"), QStringLiteral("\U0001F600de")};
    }
    void wrapping()
    {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(QStringList, pieces);
        // The starts are places in this expanded text, not in the raw line. With a tab in front
        // the two differ, so the pieces must be cut from `shown`.
        const QString shown = LineWrap::shown(text);
        const QList<int> starts = LineWrap::starts(shown, columns);
        QStringList found;
        // A piece reaches to the next one's start, and the last to the end of the text.
        for (qsizetype piece = 0; piece < starts.size(); ++piece)
            found << shown.mid(
                starts.at(piece), (piece + 1 < starts.size() ? starts.at(piece + 1) : shown.size()) - starts.at(piece));
        QCOMPARE(found, pieces);
        // The count is worked out by a function of its own and has to agree with the list of
        // starts.
        QCOMPARE(LineWrap::count(shown, columns), int(pieces.size()));
    }

    // In the real window (446 px) the view is unified: the changed line is shown whole, wrapped,
    // with "−"/"+" and both line numbers in the gutter, and only the changed words are marked.
    void unifiedReadsAtTheWindowsWidth()
    {
        AppWindow window;
        Comparer comparer {.answers = {longLineChange()}};
        QWidget *dialog
            = openInWindow(window, review(Kind::localChanges, entries({QStringLiteral("index.html")}), &comparer));
        QVERIFY(dialog);
        CompareViewWidget *view = compareInWindow(window, dialog, 0);
        QVERIFY(view);
        TextDiffWidget *text = view->textDiff();
        QCOMPARE(text->shownLayout(), DiffLayout::unified);
        // The switch names the layout that a click would bring, not the one shown.
        QCOMPARE(view->layoutSwitch()->label(), QStringLiteral("Side by side"));
        // The captions hold an en space after the sign and a no-break space before "PM". With
        // ordinary spaces in their place the comparison fails although the text looks the same.
        QCOMPARE(view->captions(),
            QStringList({QStringLiteral("−\u2002This computer · Mar 5, 4:07\u00A0PM"),
                QStringLiteral("+\u2002Service · Mar 5, 4:07\u00A0PM · as last synced")}));

        using Gutter = DiffRows::Gutter;
        // A gutter is the sign, the local number and the remote number. Context lines have both
        // numbers and no sign, the removed line has only the local number, the added one only the
        // remote, and the header none of the three.
        const QString none;
        const QList<Gutter> gutters {{}, {none, "9", "9"}, {none, "10", "10"}, {none, "11", "11"}, {"−", "12", none},
            {"+", none, "12"}, {none, "13", "13"}, {none, "14", "14"}, {none, "15", "15"}};
        QCOMPARE(text->diffRows().rows().size(), gutters.size());
        for (int row = 0; row < gutters.size(); ++row)
            QCOMPARE(text->diffRows().gutter(row), gutters.at(row));

        // Both changed lines whole: every piece in view, none scrolled sideways.
        QCOMPARE(text->horizontalScrollBar()->value(), 0);
        QVERIFY(!text->horizontalScrollBar()->isVisible());
        // The header takes row 0, so the line at index 3 is on row 4; that is why the loop below
        // looks up row - 1.
        const QList<DiffLine> lines = longLineChange().hunks.first().lines;
        const QList<std::pair<int, TextDiffWidget::Side>> changed {
            {4, TextDiffWidget::Side::local}, {5, TextDiffWidget::Side::remote}};
        for (const auto &[row, side] : changed) {
            const QStringList pieces = text->shownPieces(row, side);
            // A line that fits in one piece would pass the next checks without showing that
            // wrapping works.
            QVERIFY2(pieces.size() > 1, qPrintable(pieces.join(QLatin1Char('|'))));
            QCOMPARE(pieces.join(QString()), lines.at(row - 1).text);
            QVERIFY(text->viewport()->rect().contains(text->rowRect(row)));
        }

        // "home" and "baker" start at the same place of their lines and take 4 and 5 cells.
        const QRect home = text->spanRects(4, TextDiffWidget::Side::local, 0).value(0);
        const QRect baker = text->spanRects(5, TextDiffWidget::Side::remote, 0).value(0);
        QCOMPARE(home.left(), baker.left());
        QVERIFY(home.width() > 0);
        // Compares the width of one cell: with 8-pixel cells, 32 / 4 and 40 / 5 both give 8. The
        // tolerance of a pixel leaves room for rounding.
        QVERIFY2(std::abs(home.width() / 4.0 - baker.width() / 5.0) < 1,
            qPrintable(QStringLiteral("%1 %2").arg(home.width()).arg(baker.width())));

        // The marks cover the changed word and nothing beside it, in both themes; the text on
        // them reads at 4.5:1 or more, and each mark stands out from its line's wash.
        for (const bool dark : {false, true}) {
            switchThemeTo(dark);
            untilAnimationsEnd(&window.layer);
            const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
            const QImage painted = text->viewport()->grab().toImage();
            for (const auto &[row, side] : changed) {
                const bool removed = side == TextDiffWidget::Side::local;
                const QColor word = removed ? colors.diffRemovedWord : colors.diffAddedWord;
                const QColor wash = removed ? colors.diffRemoved : colors.diffAdded;
                const QList<QRect> marks = text->spanRects(row, side, 0);
                QCOMPARE(marks.size(), 1);
                const QRect mark = marks.first();
                // Reads along the mark's top edge, above the letters, so that the colour found is
                // the background and not the text.
                const auto at
                    = [&](int x) { return painted.pixelColor(QPoint(x, mark.top()) * text->devicePixelRatio()); };
                QCOMPARE(at(mark.left()), word);
                QCOMPARE(at(mark.right()), word);
                // QRect::right() is the last column still inside the rectangle, so one step beyond
                // either edge is the first point outside the mark.
                QCOMPARE(at(mark.left() - 1), wash);
                QCOMPARE(at(mark.right() + 1), wash);
                QVERIFY(ReadableColors::contrast(colors.buttonText, word) >= 4.5);
                QVERIFY2(ReadableColors::contrast(word, wash) >= 1.7, qPrintable(word.name()));
            }
        }
        // Saved under the names the designers asked for, with the checks every screenshot gets.
        QCOMPARE(unannouncedControls(&window.layer), QStringList());
        // Contrast depends on the theme, so it is checked in each one just before its picture is
        // taken; the check for unannounced controls above needs only one pass.
        for (const bool dark : {false, true}) {
            switchThemeTo(dark);
            untilAnimationsEnd(&window.layer);
            QCOMPARE(lowContrastTexts(&window.layer), QStringList());
            const QString name
                = dark ? QStringLiteral("compare-unified-dark.png") : QStringLiteral("compare-unified-light.png");
            QVERIFY(window.layer.grab().save(QDir(screenshotsDir()).filePath(name)));
        }
        switchThemeTo(false);
    }

    // The dialog keeps the list's height in the compare view, and in the real window its width
    // too; a wide window shows the text side by side, the real one unified.
    void compareViewKeepsTheDialogsSize_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<DiffLayout>("layout");
        QTest::addRow("real window") << QSize(446, 599) << DiffLayout::unified;
        QTest::addRow("wide window") << QSize(1280, 800) << DiffLayout::sideBySide;
    }
    void compareViewKeepsTheDialogsSize()
    {
        QFETCH(QSize, windowSize);
        QFETCH(DiffLayout, layout);
        AppWindow window(windowSize);
        Comparer comparer {.answers = {longLineChange()}};
        QWidget *dialog = openInWindow(window,
            review(
                Kind::localChanges, entries({QStringLiteral("index.html"), QStringLiteral("about.html")}), &comparer));
        QVERIFY(dialog);
        // Measured before comparing, as the size that the compare view is held against and that
        // "Back" has to restore.
        const QSize onTheList = cardSize(window);
        CompareViewWidget *view = compareInWindow(window, dialog, 0);
        QVERIFY(view);
        QCOMPARE(view->textDiff()->shownLayout(), layout);
        QCOMPARE(cardSize(window).height(), onTheList.height());
        // The narrow window leaves the card's size alone in both directions. In the wide one only
        // the height stays, as the card grows wider for the two columns.
        if (layout == DiffLayout::unified)
            QCOMPARE(cardSize(window), onTheList);
        else
            QVERIFY(cardSize(window).width() > onTheList.width());
        click(view->backButton());
        untilAnimationsEnd(&window.layer);
        QCOMPARE(cardSize(window), onTheList);
    }

    // The switch in the header shows the other layout, and a compare view opened later in the
    // same run starts with the choice.
    void layoutSwitchIsRemembered()
    {
        AppWindow window;
        Comparer comparer {.answers = {longLineChange()}};
        QWidget *dialog
            = openInWindow(window, review(Kind::conflicts, entries({QStringLiteral("index.html")}), &comparer));
        QVERIFY(dialog);
        CompareViewWidget *view = compareInWindow(window, dialog, 0);
        QVERIFY(view);
        // Nothing has been chosen yet, since cleanup resets it, so the width decides.
        QCOMPARE(view->textDiff()->shownLayout(), DiffLayout::unified);
        click(view->layoutSwitch());
        QCOMPARE(view->textDiff()->shownLayout(), DiffLayout::sideBySide);
        QCOMPARE(view->layoutSwitch()->label(), QStringLiteral("Unified"));
        // Side by side, the removed line faces the added one.
        QCOMPARE(view->textDiff()->diffRows().rows().size(), 8);
        // The "−" of the unified caption is gone here: the sign is used only when both sides share
        // one column.
        QCOMPARE(view->captions().first(), QStringLiteral("This computer · Mar 5, 4:07\u00A0PM"));
        // Even in the narrow window, two columns wrap their lines and do not scroll sideways.
        QCOMPARE(view->textDiff()->horizontalScrollBar()->value(), 0);

        // "Back" drops the view, so the old pointer must not be used again; the second comparison
        // gives a new view, which has to start side by side in spite of the width.
        click(view->backButton());
        view = compareInWindow(window, dialog, 0);
        QVERIFY(view);
        QCOMPARE(view->textDiff()->shownLayout(), DiffLayout::sideBySide);
        click(view->layoutSwitch());
        QCOMPARE(view->textDiff()->shownLayout(), DiffLayout::unified);
        // Going back to unified is kept as a choice of its own; it does not return to having none,
        // where the width would decide.
        QCOMPARE(CompareViewWidget::chosenLayout(), std::optional(DiffLayout::unified));
    }

    // What the header says beyond the lines.
    void notes_data()
    {
        QTest::addColumn<FileComparison>("comparison");
        QTest::addColumn<bool>("conflicts");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("showsLines");

        // The hunks are cleared because the lines are equal apart from their endings, so no text
        // part is expected. The note names the local ending first.
        FileComparison endings = wordChange();
        endings.hunks.clear();
        endings.lineEndingsOnly = true;
        endings.local.lineEnding = QStringLiteral("CRLF");
        QTest::addRow("only line endings")
            << endings << false << QStringList {QStringLiteral("Only line endings differ (CRLF → LF).")} << false;

        // The hunks stay, so the lines are shown together with both notes, and the one on line
        // endings comes first.
        FileComparison mixed = wordChange();
        mixed.local.lineEnding = QStringLiteral("CRLF");
        mixed.remote.encoding = QStringLiteral("UTF-16LE");
        QTest::addRow("encodings and endings")
            << mixed << false
            << QStringList {QStringLiteral("Line endings: CRLF on this computer, LF on the service."),
                   QStringLiteral("Encoding: UTF-8 on this computer, UTF-16LE on the service.")}
            << true;

        // A default CompareSide stands for a file that is not there. The hunks are kept, so the
        // lines still show beside the note.
        FileComparison goneHere = wordChange();
        goneHere.local = CompareSide {};
        QTest::addRow("deleted locally") << goneHere << true
                                         << QStringList {QStringLiteral(
                                                "Deleted locally: only the service has this file.")}
                                         << true;

        FileComparison goneThere = wordChange();
        goneThere.remote = CompareSide {};
        QTest::addRow("deleted on the service")
            << goneThere << false
            << QStringList {QStringLiteral("Deleted on the service: only this computer has this file.")} << true;
    }
    void notes()
    {
        QFETCH(FileComparison, comparison);
        QFETCH(bool, conflicts);
        QFETCH(QStringList, notes);
        QFETCH(bool, showsLines);
        // Never shown on screen: the notes and their labels have to be there once the view is
        // constructed.
        CompareViewWidget view(comparison, conflicts);
        QCOMPARE(view.notes(), notes);
        QCOMPARE(bool(view.textDiff()), showsLines);
        for (const QString &note : notes) {
            const QList<TextLabelWidget *> labels = view.findChildren<TextLabelWidget *>();
            // A note must also be the text of some label in the view, not only come back from
            // notes().
            QVERIFY2(std::any_of(labels.cbegin(), labels.cend(),
                         [&note](const TextLabelWidget *label) { return label->text() == note; }),
                qPrintable(note));
        }
    }

    // Both pictures with their pixel sizes; a missing side says so.
    void imagesShowBothPixelSizes()
    {
        QTemporaryDir dir;
        // The two sizes differ, so sides that were mixed up would be noticed.
        const QString here = writePicture(dir, QStringLiteral("here.png"), QSize(40, 30), Qt::red);
        const QString there = writePicture(dir, QStringLiteral("there.png"), QSize(64, 48), Qt::blue);
        FileComparison comparison {.path = QStringLiteral("img/logo.png"),
            .kind = FileComparison::Kind::image,
            .local = side(here, QFileInfo(here).size()),
            .remote = side(there, QFileInfo(there).size(), false)};
        CompareViewWidget view(comparison, true);
        view.resize(700, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ImageCompareWidget *images = view.imageCompare();
        QVERIFY(images);
        // Only the start is compared, because the length of the written file that follows depends
        // on the PNG encoder.
        QVERIFY2(images->localInfo().startsWith(QStringLiteral("40 × 30 px · ")), qPrintable(images->localInfo()));
        QVERIFY2(images->remoteInfo().startsWith(QStringLiteral("64 × 48 px · ")), qPrintable(images->remoteInfo()));
        // The pixel sizes are already known before the pictures have loaded; the screenshot has to
        // wait for them.
        QTRY_VERIFY(images->isLoaded());
        saveInBothThemes(&view, QStringLiteral("compare-image"));

        comparison.remote = CompareSide {};
        CompareViewWidget oneSided(comparison, false);
        QCOMPARE(oneSided.imageCompare()->remoteInfo(), QStringLiteral("Deleted on the service"));
        QVERIFY(oneSided.imageCompare()->localInfo().startsWith(QStringLiteral("40 × 30 px")));
    }

    // Other files: both sizes and times, and "Open both" hands both versions to the system
    // through the app's opener (a side that is not there is skipped).
    void openBothOpensBothVersions()
    {
        QTemporaryDir dir;
        // Neither file is created. Only the paths matter, because the opener records the addresses
        // it is given and opens nothing.
        const QString here = dir.filePath(QStringLiteral("font.woff2"));
        const QString there = dir.filePath(QStringLiteral("remote-font.woff2"));
        FileComparison comparison {.path = QStringLiteral("fonts/font.woff2"),
            .kind = FileComparison::Kind::binary,
            .local = side(here, 12345),
            .remote = side(there, 2048, false)};
        // A side can exist without a known time; its label must then read "not known".
        comparison.remote.modified.reset();
        Comparer comparer {.answers = {comparison}};
        // The launcher holds the addresses of the toast and the configuration, and the dialog that
        // of the launcher. Declared in this order, they are destroyed in reverse, so each outlives
        // what uses it.
        RecordingToast toast;
        AppConfig config;
        QList<QUrl> opened;
        UrlLauncherService launcher(&toast, &config, std::make_unique<RecordingOpener>(&opened));
        auto dialog = dialogFor(review(Kind::conflicts, entries({comparison.path}), &comparer), &launcher);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        clickCompare(listOf(dialog.get()), 0);
        QTRY_VERIFY(pagesOf(dialog.get())->compareView());
        OtherFileCompareWidget *other = pagesOf(dialog.get())->compareView()->otherFile();
        QVERIFY(other);
        QCOMPARE(other->findChild<TextLabelWidget *>(QStringLiteral("localSize"))->text(),
            QStringLiteral("12 KB (12,345 bytes)"));
        QCOMPARE(other->findChild<TextLabelWidget *>(QStringLiteral("remoteSize"))->text(),
            QStringLiteral("2 KB (2,048 bytes)"));
        const QString modified = other->findChild<TextLabelWidget *>(QStringLiteral("localModified"))->text();
        QVERIFY(modified.contains("2026"));
        // The clock time and its AM/PM never part at a line's end.
        QVERIFY2(!modified.contains(QStringLiteral(" AM")) && !modified.contains(QStringLiteral(" PM")),
            qPrintable(modified));
        QCOMPARE(
            other->findChild<TextLabelWidget *>(QStringLiteral("remoteModified"))->text(), QStringLiteral("not known"));
        saveInBothThemes(dialog.get(), QStringLiteral("compare-binary"));

        click(other->openBothButton());
        // The local version comes first, then the service's.
        QTRY_COMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(here), QUrl::fromLocalFile(there)}));
        QVERIFY(toast.shown.isEmpty());

        opened.clear();
        comparison.remote = CompareSide {};
        // Calls the controller directly with a changed comparison, so no second dialog is needed.
        // settle runs the task to its end, which is why the check after it does not have to retry.
        settle(static_cast<SyncConflictPopupWidget *>(dialog.get())->controller()->compare()->openBoth(comparison));
        QCOMPARE(opened, QList<QUrl> {QUrl::fromLocalFile(here)});
    }
};

// Gate and CompareViewTest declare Q_OBJECT in this .cpp file, so the code moc generates for them
// has to be included here, after both classes.
VANTLE_TEST_MAIN_WITH(QApplication, CompareViewTest)
#include "compare-view.test.moc"
