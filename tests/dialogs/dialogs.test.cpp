/*
 * Drives the changed-files, sync-conflict and bulk-download dialogs, the download screen and the
 * upload bar with synthetic mouse and drag events, then checks labels, colours and what reached
 * the recording services. A test builds a controller over recorded or real services, hands it to a
 * widget and acts only after the widget is shown where pixels or clicks matter. Clicks can start
 * coroutines, so settleEvents() or settle() runs before their outcome is read. Services shared
 * through ServiceRegistry last until the next init() clears them, so what a widget looks up there
 * must be registered before that widget is built.
 */
#include "app-window.h"
#include "core/database/database.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/download/download-popup/download-popup.controller.h"
#include "core/screens/download/download.controller.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"
#include "recording-feedback.h"
#include "recording-toast.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/confirm-popup.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/download/download-area.widget.h"
#include "ui/screens/download/download-popup/download-popup.widget.h"
#include "ui/screens/download/download-upload-progress.widget.h"
#include "ui/screens/download/download.screen.h"
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/sync-conflict-popup/sync-conflict-popup.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"
#include "ui/toast/toast-layer.widget.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace {

// `modified` is in whole seconds since the epoch, the unit minutesAgo() returns, not milliseconds.
ReviewEntry entry(const QString &path, qint64 modified, bool deleted = false)
{
    return ReviewEntry {.path = path, .modified = modified, .deleted = deleted};
}

// Builds a new site from default fields on each call, so a dialog and the review it shows are
// given separately built sites with the same contents.
SiteModel aSite()
{
    return SiteModel(SiteModel::Fields {});
}

// Counts back from the real clock, so a text such as "5 minutes ago" holds only while the test
// reads it within the same minute. minutesAgo(60 * 26) is 26 hours back, which the rows show as "1
// day ago".
qint64 minutesAgo(int minutes)
{
    return QDateTime::currentDateTime().addSecs(-60 * minutes).toSecsSinceEpoch();
}

// The order is part of the fixture: tests address rows by number and expect row 0 to be
// index.html, row 1 the long name and row 2 the deletion of about.html. The long name carries tags
// and an ampersand so that the saved pictures show whether a path is drawn as plain text.
QList<ReviewEntry> threeEntries()
{
    return {entry(QStringLiteral("index.html"), minutesAgo(5)),
        entry(QStringLiteral("assets/<b>not bold</b> & a very long name that cannot fit on one line of the box.css"),
            minutesAgo(90)),
        entry(QStringLiteral("about.html"), minutesAgo(60 * 26), true)};
}

// Reviews of aSite() whose actions are recorded: apply and keep remote in `actions`, discard
// and keep local in `discards`.
struct Calls {
    // One inner list per call, holding the paths that call received. An empty outer list means the
    // action never ran, which differs from a call with no paths.
    QList<QStringList> actions;
    QList<QStringList> discards;
    // The returned action keeps a pointer into this object, so a Calls must outlive the controller
    // that holds its review; the tests declare it first for that reason. A QCoro task starts at
    // once and this body awaits nothing, so the paths are already recorded when the call returns.
    ChangesPopupController::PathsAction record(QList<QStringList> *into)
    {
        return [into](QStringList paths) -> QCoro::Task<OperationOutcome> {
            into->append(paths);
            co_return OperationOutcome {};
        };
    }
    // `remote` changes only the kind of the review. Both kinds record into the same two lists, so
    // a test checks either side in the same way.
    SiteChangesReview changes(QList<ReviewEntry> entries, bool remote)
    {
        SiteChangesReview review {.site = aSite(),
            .kind = remote ? SiteChangesReview::Kind::remoteChanges : SiteChangesReview::Kind::localChanges,
            .entries = std::move(entries)};
        review.applySelected = record(&actions);
        review.discardSelected = record(&discards);
        return review;
    }
    // Fills only the two conflict actions; the apply and discard actions of the other kinds keep
    // their defaults.
    SiteChangesReview conflicts(QList<ReviewEntry> entries)
    {
        SiteChangesReview review {
            .site = aSite(), .kind = SiteChangesReview::Kind::conflicts, .entries = std::move(entries)};
        review.keepRemote = record(&actions);
        review.keepLocal = record(&discards);
        return review;
    }
};

// Scrolls first because visualRect() is in viewport coordinates: a row outside the visible part
// would give a point the viewport does not cover. The click goes to the viewport, where an item
// view takes its mouse input, and the box is found through the delegate's own geometry because it
// is no widget that could be clicked by itself.
void clickRow(FileListWidget *list, int row, bool onCheckbox)
{
    list->scrollTo(list->model()->index(row, 0));
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QPoint point = onCheckbox ? FileRowDelegate::checkboxRect(rect).center() : rect.center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

// Returns as soon as the press and release are delivered. Work the click started may still be
// pending, so callers settle the events before they check its result.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Tests the flag before waiting, so a download that has already ended returns at once instead of
// waiting for a signal that will not come again. The flag is read again after every signal, since
// a change notice alone does not say that the download stopped. The controller must stay alive
// until the task ends.
QCoro::Task<void> untilDownloadEnds(DownloadPopupController *controller)
{
    while (controller->isDownloading())
        co_await qCoro(controller, &DownloadPopupController::isDownloadingChanged);
}

// Shows a dialog as the window does: started, not awaited.
void open(PopupService *service, QWidget *dialog)
{
    auto shown = service->show(dialog);
    Q_UNUSED(shown);
}

// Runs several turns because handling one event can queue the next, for example when a coroutine
// resumes. The turns do not wait for anything, so network work and openings that take time need
// settle() with a task instead.
void settleEvents()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. The tests share nothing but the service registry.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and also before every data row, so no row finds a service registered
    // by the one before it.
    void init() { ServiceRegistry::instance().clear(); }
    // init() clears only ahead of a test, so the services of the last one are dropped here, while
    // the application object still exists.
    void cleanupTestCase() { ServiceRegistry::instance().clear(); }

    // Walks the selection through 3, 2, 3, 0 and 1 of three rows and checks after each step that
    // the header, its box and the buttons agree with it.
    void changedFilesHeaderFollowsTheRows()
    {
        // The controller keeps a pointer to this popup, so the popup is declared first and
        // destroyed last.
        RecordingPopup popup;
        Calls calls;
        auto controller = std::make_shared<ChangesPopupController>(calls.changes(threeEntries(), false), &popup);
        ChangesPopupWidget dialog(aSite(), controller);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Every row starts ticked, so the tests reach a smaller selection by unticking.
        QCOMPARE(dialog.headerLabel()->text(), QStringLiteral("Changed Files (3 of 3 selected)"));
        QVERIFY(dialog.headerCheckbox()->isChecked());
        saveInBothThemes(&dialog, QStringLiteral("dialogs-changes-local"));

        clickRow(dialog.fileList(), 1, true);
        QCOMPARE(dialog.headerLabel()->text(), QStringLiteral("Changed Files (2 of 3 selected)"));
        // A partial selection leaves the header box unchecked, the same as an empty one; only the
        // count in the label tells them apart.
        QVERIFY(!dialog.headerCheckbox()->isChecked());
        // A click on the path is no click on the box.
        clickRow(dialog.fileList(), 0, false);
        QCOMPARE(controller->selectedCount(), 2);

        // From a partial selection the header box selects everything, here 2 to 3. Only a click
        // with everything selected clears the list, which is why the second click leads to 0.
        click(dialog.headerCheckbox());
        QCOMPARE(dialog.headerLabel()->text(), QStringLiteral("Changed Files (3 of 3 selected)"));
        QVERIFY(dialog.headerCheckbox()->isChecked());
        click(dialog.headerCheckbox());
        QCOMPARE(dialog.headerLabel()->text(), QStringLiteral("Changed Files (0 of 3 selected)"));

        // Nothing selected: neither the action nor the discard does anything, and both look it.
        QCOMPARE(dialog.actionButton()->currentFill(), AppColors::grey);
        QCOMPARE(dialog.discardButton()->textColor(), AppColors::grey);
        saveInBothThemes(&dialog, QStringLiteral("dialogs-changes-nothing-selected"));
        click(dialog.actionButton());
        click(dialog.discardButton());
        settleEvents();
        QVERIFY(calls.actions.isEmpty());
        // No confirmation was asked for, so the discard stopped before its question and not merely
        // after a refusal.
        QVERIFY(popup.confirmations.isEmpty());

        clickRow(dialog.fileList(), 2, true);
        // The upload blue, a shade deeper under its white label.
        QCOMPARE(dialog.actionButton()->currentFill(), ReadableColors::underWhiteText(AppColors::blue));
        QVERIFY(dialog.discardButton()->textColor() != AppColors::grey);
        click(dialog.actionButton());
        settleEvents();
        // One call with one path: the action receives just the ticked rows, not the whole list.
        QCOMPARE(calls.actions, QList<QStringList>({{QStringLiteral("about.html")}}));
    }

    // The colour follows the side for an edit, blue for local and green for remote, while a
    // deletion is orange on both sides. Only deletions have a strong note, and their second note
    // speaks of the copy that still exists.
    void changedFilesRowsShowTheirKind_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("row");
        QTest::addColumn<QColor>("checkColor");
        QTest::addColumn<QString>("strongNote");
        QTest::addColumn<QString>("note");
        QTest::newRow("local edit") << false << 0 << AppColors::blue << QString() << "changed locally 5 minutes ago";
        QTest::newRow("deleted locally") << false << 2 << AppColors::orange << "Deleted locally"
                                         << "Server copy modified 1 day ago";
        QTest::newRow("remote edit") << true << 0 << AppColors::green << QString() << "changed on vantle 5 minutes ago";
        QTest::newRow("removed on server") << true << 2 << AppColors::orange << "Removed on server"
                                           << "Still on this computer 1 day ago";
    }

    void changedFilesRowsShowTheirKind()
    {
        QFETCH(bool, remote);
        QFETCH(int, row);
        QFETCH(QColor, checkColor);
        QFETCH(QString, strongNote);
        QFETCH(QString, note);
        RecordingPopup popup;
        Calls calls;
        auto controller = std::make_shared<ChangesPopupController>(calls.changes(threeEntries(), remote), &popup);
        ChangesPopupWidget dialog(aSite(), controller);
        // Reads the roles straight from the model, so the texts and colours are checked without
        // showing the dialog or depending on how the delegate paints them.
        const QModelIndex index = dialog.fileList()->model()->index(row, 0);
        QCOMPARE(index.data(FileRow::checkColor).value<QColor>(), checkColor);
        QCOMPARE(index.data(FileRow::strongNote).toString(), strongNote);
        QCOMPARE(index.data(FileRow::note).toString(), note);
        QCOMPARE(dialog.actionButton()->label(), remote ? "Download Changes" : "Upload Changes");
        QCOMPARE(dialog.discardButton()->label(), remote ? "Keep local / cancel sync" : "Discard changes");
        // Only the remote side is saved here; changedFilesHeaderFollowsTheRows() saves the picture
        // of the local side.
        if (remote) {
            dialog.show();
            saveInBothThemes(&dialog, QStringLiteral("dialogs-changes-remote"));
        }
    }

    // With no entries the selected count equals the total, 0 of 0, yet the header box must not
    // read that as everything selected.
    void emptyChangedFilesList()
    {
        RecordingPopup popup;
        Calls calls;
        auto controller = std::make_shared<ChangesPopupController>(calls.changes(QList<ReviewEntry>(), false), &popup);
        ChangesPopupWidget dialog(aSite(), controller);
        QCOMPARE(dialog.headerLabel()->text(), QStringLiteral("Changed Files (0 of 0 selected)"));
        QVERIFY(!dialog.headerCheckbox()->isChecked());
    }

    // `untick` lists the rows to clear from the full selection. Clearing 1 and 2 leaves one edit,
    // so the message counts "1 file"; clearing only 1 leaves an edit and a deletion, and the
    // message then explains that deleted files are restored.
    void discardAsksFirst_data()
    {
        QTest::addColumn<QList<int>>("untick");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("discarded");
        QTest::newRow("one edit, cancelled")
            << QList<int> {1, 2} << false
            << "This will undo local changes for 1 file. Any unsaved progress will be lost." << QStringList();
        QTest::newRow("an edit and a deletion, confirmed")
            << QList<int> {1} << true
            << "Deleted files will be restored from the server; other selected edits will be reverted to the last "
               "synced version. Unsaved progress will be lost."
            << QStringList {QStringLiteral("index.html"), QStringLiteral("about.html")};
    }

    void discardAsksFirst()
    {
        QFETCH(QList<int>, untick);
        QFETCH(bool, answer);
        QFETCH(QString, message);
        QFETCH(QStringList, discarded);
        RecordingPopup popup;
        // The answer has to be queued before the click, because the discard asks its question
        // while the events settle.
        popup.answers.push_back(answer);
        Calls calls;
        auto controller = std::make_shared<ChangesPopupController>(calls.changes(threeEntries(), false), &popup);
        ChangesPopupWidget dialog(aSite(), controller);
        dialog.show();
        // The rows start ticked, so each click here takes one out of the selection.
        for (int row : untick)
            clickRow(dialog.fileList(), row, true);
        click(dialog.discardButton());
        settleEvents();

        // Exactly one question is expected for the whole selection, however many files it covers.
        QCOMPARE(popup.confirmations.size(), 1);
        const ConfirmPopupModel asked = popup.confirmations.first();
        QCOMPARE(asked.title, QStringLiteral("Discard changes?"));
        QCOMPARE(asked.message, message);
        QCOMPARE(asked.confirmText, QStringLiteral("Discard"));
        QCOMPARE(QColor::fromRgba(asked.confirmColor), AppColors::orange);
        QVERIFY(asked.cancelFirst);
        // A cancelled question must lead to no call at all, so an empty expectation becomes an
        // empty outer list and not one call with an empty path list.
        QCOMPARE(calls.discards, discarded.isEmpty() ? QList<QStringList>() : QList<QStringList>({discarded}));
    }

    // Through the window's own dialog service: the confirmation opens above the changed-files
    // dialog, cancelling it leaves that dialog as it was, and "Cancel" closes it.
    void changedFilesDialogInTheWindow()
    {
        AppWindow window;
        // The registry takes ownership on the next line; the raw pointer is kept for use in this
        // test and stays valid until the registry is cleared.
        auto *service = new WindowPopupService;
        ServiceRegistry::instance().put<PopupService>(std::unique_ptr<PopupService>(service));
        Calls calls;
        auto controller = std::make_shared<ChangesPopupController>(calls.changes(threeEntries(), false), service);
        open(service, new ChangesPopupWidget(aSite(), controller));
        // The depth counts the page underneath as 1, so 2 means the dialog is open and 3 means the
        // confirmation lies above it.
        QCOMPARE(window.root->depth(), 2);
        auto *dialog = window.layer.findChild<ChangesPopupWidget *>();
        QVERIFY(dialog);
        // Opening the dialog also registers its controller, and it must be the shared one made
        // above, not a second one with a selection of its own.
        QCOMPARE(ServiceRegistry::instance().find<std::shared_ptr<ChangesPopupController>>()->get(), controller.get());
        // The frame keeps 30 from the window's edges; the dialog narrows to fit.
        QVERIFY2(dialog->width() <= window.layer.width() - 60, qPrintable(QString::number(dialog->width())));
        // Opening takes time, so the picture is saved only once the layer reports that it is open.
        settle(untilOpen(&window.layer));
        saveInBothThemes(&window.layer, QStringLiteral("dialogs-changes-in-window"));

        click(dialog->discardButton());
        settleEvents();
        QCOMPARE(window.root->depth(), 3);
        auto *confirm = window.layer.findChild<ConfirmPopupWidget *>();
        QVERIFY(confirm);
        settle(untilOpen(&window.layer));
        saveInBothThemes(&window.layer, QStringLiteral("dialogs-changes-discard-confirm"));
        click(confirm->cancelButton());
        settleEvents();
        // Back to 2, not 1: cancelling the question removes its own layer only. The checks below
        // confirm that nothing was discarded and that all three rows are still selected.
        QCOMPARE(window.root->depth(), 2);
        QVERIFY(calls.discards.isEmpty());
        QCOMPARE(controller->selectedCount(), 3);

        click(dialog->cancelButton());
        settleEvents();
        QCOMPARE(window.root->depth(), 1);
        QVERIFY(calls.actions.isEmpty());
    }

    void changedFilesDialogScrollsInALowWindow()
    {
        // At 360 high the window is too low for the whole dialog, which is what gives the scroll
        // bar a range above 0.
        AppWindow window(QSize(446, 360));
        auto *service = new WindowPopupService;
        ServiceRegistry::instance().put<PopupService>(std::unique_ptr<PopupService>(service));
        Calls calls;
        auto controller = std::make_shared<ChangesPopupController>(calls.changes(threeEntries(), true), service);
        open(service, new ChangesPopupWidget(aSite(), controller));
        settle(untilOpen(&window.layer));
        auto *dialog = window.layer.findChild<ChangesPopupWidget *>();
        QVERIFY(dialog);
        auto *area = dialog->findChild<DialogScrollArea *>();
        QVERIFY(area);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
        // The button can lie below the visible part, so it is scrolled into view before the click,
        // as a user would have to do.
        area->ensureWidgetVisible(dialog->cancelButton());
        click(dialog->cancelButton());
        settleEvents();
        QCOMPARE(window.root->depth(), 1);
    }

    // Unlike the changed-files dialog this one starts with nothing ticked, so neither side can win
    // a conflict before the user has picked a file.
    void conflictButtonsWaitForAChoice()
    {
        RecordingNavigation navigation;
        Calls calls;
        auto controller = std::make_shared<SyncConflictPopupController>(
            calls.conflicts(QList<ReviewEntry> {entry(QStringLiteral("index.html"), minutesAgo(3)),
                entry(QStringLiteral("css/site.css"), minutesAgo(120))}),
            &navigation);
        SyncConflictPopupWidget dialog(aSite(), controller);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Reads both fills anew on each call, so the same check serves before and after every
        // click.
        const auto buttonsAre = [&](const QColor &download, const QColor &keep) {
            return dialog.downloadButton()->currentFill() == download
                && dialog.keepLocalButton()->currentFill() == keep;
        };
        QVERIFY(buttonsAre(AppColors::grey, AppColors::grey));
        click(dialog.downloadButton());
        click(dialog.keepLocalButton());
        settleEvents();
        // The empty navigation record shows that the clicks did not close the dialog either.
        QVERIFY(calls.actions.isEmpty() && calls.discards.isEmpty() && navigation.calls.isEmpty());

        // Anywhere on the row counts; a second click clears it again.
        clickRow(dialog.fileList(), 0, false);
        QVERIFY(buttonsAre(
            ReadableColors::underWhiteText(AppColors::green), ReadableColors::underWhiteText(AppColors::blue)));
        saveInBothThemes(&dialog, QStringLiteral("dialogs-conflict"));
        clickRow(dialog.fileList(), 0, false);
        QVERIFY(buttonsAre(AppColors::grey, AppColors::grey));

        // Row 0 was ticked and cleared again above, so row 1 is the only choice left and the
        // action must receive css/site.css alone.
        clickRow(dialog.fileList(), 1, true);
        click(dialog.keepLocalButton());
        settleEvents();
        // Resolving the conflict also leaves the dialog, through the navigation service and
        // exactly once.
        QCOMPARE(navigation.calls, QStringList {QStringLiteral("backFromPopup")});
        QCOMPARE(calls.discards, QList<QStringList>({{QStringLiteral("css/site.css")}}));
        QVERIFY(calls.actions.isEmpty());
    }

    // Thousands of files are rows of one item view, not widgets of their own.
    void longListsAreOneView()
    {
        // The ages repeat every 500 rows and every seventh entry, starting with row 0, is a
        // deletion, so the long list mixes both kinds of row.
        QList<ReviewEntry> entries;
        for (int i = 0; i < 5000; ++i)
            entries << entry(QStringLiteral("pages/page-%1.html").arg(i), minutesAgo(i % 500), i % 7 == 0);
        RecordingPopup popup;
        RecordingNavigation navigation;
        Calls calls;
        auto changes = std::make_shared<ChangesPopupController>(calls.changes(entries, false), &popup);
        ChangesPopupWidget changesDialog(aSite(), changes);
        auto conflicts = std::make_shared<SyncConflictPopupController>(calls.conflicts(entries), &navigation);
        SyncConflictPopupWidget conflictDialog(aSite(), conflicts);
        // Both dialogs must show all 5000 rows with fewer than 100 child widgets. A widget per row
        // would pass that limit at once, so the test fails if rows become widgets again.
        for (QWidget *dialog : {static_cast<QWidget *>(&changesDialog), static_cast<QWidget *>(&conflictDialog)}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            auto *list = dialog->findChild<FileListWidget *>();
            QVERIFY(list);
            QCOMPARE(list->model()->rowCount(), 5000);
            QVERIFY2(dialog->findChildren<QWidget *>().size() < 100,
                qPrintable(QString::number(dialog->findChildren<QWidget *>().size())));
        }
        changesDialog.fileList()->verticalScrollBar()->setValue(
            changesDialog.fileList()->verticalScrollBar()->maximum());
        // Rows count from 0, so 4999 is the last one. Unticking it leaves 4999 of 5000 selected,
        // and the header click below brings the count back to 5000.
        clickRow(changesDialog.fileList(), 4999, true);
        QCOMPARE(changesDialog.headerLabel()->text(), QStringLiteral("Changed Files (4999 of 5000 selected)"));
        click(changesDialog.headerCheckbox());
        QCOMPARE(changesDialog.headerLabel()->text(), QStringLiteral("Changed Files (5000 of 5000 selected)"));
        QVERIFY(changesDialog.headerCheckbox()->isChecked());
        saveInBothThemes(&changesDialog, QStringLiteral("dialogs-changes-5000"));
    }

    void dropZoneHandsTheDroppedArchiveOn()
    {
        RecordingPopup popup;
        RecordingNavigation navigation;
        RecordingFolder folder;
        // The registry owns the toast after the next line; this pointer remains for reading what
        // was shown.
        auto *toast = new RecordingToast;
        ServiceRegistry::instance().put<ToastService>(std::unique_ptr<ToastService>(toast));
        // No site service is reached: every drop here stops before an upload would start.
        auto *controller = ServiceRegistry::instance().put(std::make_unique<DownloadController>(
            &popup, toast, &navigation, &folder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        // The screen picks up the controller that is already registered, so the registration above
        // has to come before this line.
        DownloadScreen screen;
        QCOMPARE(screen.controller(), controller);
        screen.resize(446, 560);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        saveInBothThemes(&screen, QStringLiteral("download-screen"));

        QTemporaryDir dir;
        // The file is never created. The drop therefore passes the check of its name and stops at
        // the lookup, which gives the "File not found" message below.
        const QString missing = dir.filePath(QStringLiteral("SITE.zip"));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(missing)});
        // Uses geometry() and not rect() because the drag events go to the screen, not to the drop
        // area itself.
        const QPoint middle = screen.dropArea()->geometry().center();
        // Drag events keep a pointer to the mime data and do not copy it, so `files` must outlive
        // the events built on it.
        QDragEnterEvent enter(middle, Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(controller->isDragging());
        QVERIFY(screen.dropArea()->isHighlighted());
        // The label takes the area's blue, in the shade that reads on the wash.
        const std::optional<QColor> labelColour = screen.dropArea()->label()->style().color;
        // Compares the hue only, within 2 degrees, because the label's shade may be lighter or
        // darker than the plain blue.
        QVERIFY(labelColour && std::abs(labelColour->hue() - AppColors::blue.hue()) <= 2);
        QVERIFY(!screen.downloadArea()->isHighlighted());
        saveInBothThemes(&screen, QStringLiteral("download-screen-dragging"));

        QDragLeaveEvent leave;
        QApplication::sendEvent(&screen, &leave);
        QVERIFY(!controller->isDragging());
        QVERIFY(!screen.dropArea()->isHighlighted());

        // The leave event ended the first drag, so the screen has to be entered again before a
        // drop can follow.
        QApplication::sendEvent(&screen, &enter);
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &drop);
        settleEvents();
        QVERIFY(!controller->isDragging());
        // Past the ZIP check, the controller looked for exactly the dropped file.
        QCOMPARE(toast->shown, QStringList {QStringLiteral("error: File not found")});

        QMimeData text;
        // This file does not exist either, yet the message is about ZIP files: the name is checked
        // before the file is looked for.
        text.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")))});
        QDragEnterEvent textEnter(middle, Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &textEnter);
        QDropEvent textDrop(QPointF(middle), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &textDrop);
        settleEvents();
        QCOMPARE(toast->shown.last(), QStringLiteral("error: Only ZIP files are allowed"));

        // A web address is no local file: the screen does not take it.
        QMimeData web;
        // The name ends in .zip, so the refusal can only come from the address not being a local
        // file.
        web.setUrls({QUrl(QStringLiteral("https://example.com/SITE.zip"))});
        QDragEnterEvent webEnter(middle, Qt::CopyAction, &web, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &webEnter);
        QVERIFY(!webEnter.isAccepted());
        QVERIFY(!controller->isDragging());

        // No upload runs in this test, so the bar is set by hand, and raised so that no sibling
        // covers it in the picture.
        screen.progressBar()->setState(true, 0.42, QString());
        screen.progressBar()->show();
        screen.progressBar()->raise();
        saveInBothThemes(&screen, QStringLiteral("download-screen-uploading"));

        // A second build of the screen keeps the same controller.
        DownloadScreen again;
        QCOMPARE(again.controller(), controller);
    }

    void downloadAreaOpensTheDialogRequest()
    {
        RecordingPopup popup;
        RecordingNavigation navigation;
        RecordingFolder folder;
        RecordingToast toast;
        auto *controller = ServiceRegistry::instance().put(std::make_unique<DownloadController>(
            &popup, &toast, &navigation, &folder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        DownloadScreen screen;
        int requests = 0;
        // The count comes from a connection of the test's own, which stays in place when the
        // screen's connection is removed below.
        connect(controller, &DownloadController::downloadDialogRequested, this, [&requests] { ++requests; });
        screen.resize(446, 560);
        screen.show();
        // The dialog itself needs the window's dialog service; here only the request is counted.
        disconnect(controller, &DownloadController::downloadDialogRequested, &screen, nullptr);
        click(screen.downloadArea());
        QCOMPARE(requests, 1);
        // The drop area answers a click by asking for a file, limited to zip; the request for the
        // dialog belongs to the download area alone.
        click(screen.dropArea());
        settleEvents();
        QCOMPARE(folder.calls, QStringList {QStringLiteral("pickFile zip")});
    }

    // Against the reference service: the list, the selection rules, and a real bulk download
    // during which nothing in the dialog reacts.
    void bulkDownloadDialog()
    {
        // Brings real services and a server to talk to, so the steps below wait for actual replies
        // and not for recorded answers.
        SitesWorld world;
        QVERIFY2(world.isReady(), qPrintable(world.errorText()));
        // The dialog's controller refers to the world's services: it goes before they do.
        struct Forget {
            ~Forget() { ServiceRegistry::instance().remove<DownloadPopupController>(); }
        } forget;
        // The id is kept to find this site again later, both in the dialog's list and in the
        // database.
        const SiteModel first = world.remoteSite(QStringLiteral("bulk-first"), {{"index.html", "<h1>One</h1>"}});
        world.remoteSite(QStringLiteral("bulk-a-site-whose-name-is-far-too-long-to-fit-on-one-line-of-the-dialog"),
            {{"index.html", "<h1>Two</h1>"}});

        // The dialog receives ownership of the controller and places it in the registry, where the
        // check below finds the same object. That is why destroying the dialog is not enough and
        // Forget has to remove it.
        DownloadPopupWidget dialog(
            std::make_unique<DownloadPopupController>(&world.navigation, &world.toast, world.sites.get(),
                world.files.get(), world.preferences.get(), world.database.get(), world.activityLog.get()));
        DownloadPopupController *controller = dialog.controller();
        QCOMPARE(ServiceRegistry::instance().find<DownloadPopupController>(), controller);
        // The sites arrive asynchronously; the row count and the search below mean something only
        // after loading has ended.
        settle(controller->whenLoaded());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.list()->model()->rowCount(), controller->items().size());
        // It fits the app's 446-wide window inside the frame's 30 on either side.
        QVERIFY2(dialog.minimumSizeHint().width() <= 446 - 60,
            qPrintable(QString::number(dialog.minimumSizeHint().width())));
        // The order of the list is not assumed: the row is found by the site's id, and -1 remains
        // if the site is absent.
        int firstRow = -1;
        for (int row = 0; row < controller->items().size(); ++row)
            if (controller->items().at(row).id() == first.id())
                firstRow = row;
        QVERIFY(firstRow >= 0);

        QCOMPARE(dialog.downloadButton()->label(), QStringLiteral("Download Selected"));
        QCOMPARE(dialog.downloadButton()->currentFill(), AppColors::grey);
        // A grey button still receives the click, so the check is that no download starts from an
        // empty selection.
        click(dialog.downloadButton());
        settleEvents();
        QVERIFY(!controller->isDownloading());

        click(dialog.selectAllButton());
        QVERIFY(std::all_of(controller->items().cbegin(), controller->items().cend(),
            [](const SiteModel &site) { return site.isSelected()->value(); }));
        click(dialog.selectNoneButton());
        QVERIFY(!controller->isAnySelected());

        // The list is as tall as its rows, not a fixed eight.
        QListView *list = dialog.list();
        QCOMPARE(list->height(), 2 * DownloadSiteDelegate::rowHeight);
        QVERIFY(!dialog.emptyText()->isVisible());
        const QModelIndex firstIndex = list->model()->index(firstRow, 0);
        list->scrollTo(firstIndex);
        // Selecting none came just before, so this click ticks the first site and leaves it as the
        // only one to download.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(firstIndex).center());
        QVERIFY(controller->items().at(firstRow).isSelected()->value());
        QCOMPARE(dialog.downloadButton()->currentFill(), ReadableColors::underWhiteText(AppColors::green));
        saveInBothThemes(&dialog, QStringLiteral("download-dialog"));

        // The label changes from "Download Selected" to the shorter "Downloading...", which would
        // move the neighbouring buttons if the button shrank with it.
        const QPoint selectAllBefore = dialog.selectAllButton()->pos();
        click(dialog.downloadButton());
        // Checked before any event is processed: the flag has to be set within the click itself,
        // so that a second click cannot start another download.
        QVERIFY(controller->isDownloading());
        QCOMPARE(dialog.downloadButton()->label(), QStringLiteral("Downloading..."));
        settleEvents();
        QCOMPARE(dialog.selectAllButton()->pos(), selectAllBefore); // the buttons beside it stay put
        QVERIFY(!dialog.downloadButton()->isReactive());
        QVERIFY(!dialog.selectAllButton()->isReactive() && !dialog.selectNoneButton()->isReactive());
        QCOMPARE(dialog.selectAllButton()->textColor(), AppColors::grey);
        QCOMPARE(dialog.selectNoneButton()->textColor(), AppColors::grey);
        // Either of these two clicks would untick the site if the dialog still reacted, so the
        // value staying true covers both.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(firstIndex).center());
        click(dialog.selectNoneButton());
        QVERIFY(controller->items().at(firstRow).isSelected()->value());
        saveInBothThemes(&dialog, QStringLiteral("download-dialog-downloading"));

        settle(untilDownloadEnds(controller));
        // The dialog closes itself when the download ends, without another click.
        QVERIFY(world.navigation.calls.contains(QStringLiteral("backFromPopup")));
        bool stored = false;
        // Looks the site up in the database, since the end of the download and the closed dialog
        // alone do not prove that it was stored.
        for (const SiteModel &site : settle(world.database->getAllSites()))
            stored = stored || site.id() == first.id();
        QVERIFY(stored);
    }

    // An empty list says why it is empty: an account without sites, or every site already here.
    void emptyBulkDownloadListSaysWhy()
    {
        SitesWorld world;
        QVERIFY2(world.isReady(), qPrintable(world.errorText()));
        struct Forget {
            ~Forget() { ServiceRegistry::instance().remove<DownloadPopupController>(); }
        } forget;
        // Builds and destroys a complete dialog per call, so each result reflects the sites known
        // at that moment. If the list is visible, no text is returned and the comparison fails.
        const auto emptyTextOfANewDialog = [&world] {
            DownloadPopupWidget dialog(
                std::make_unique<DownloadPopupController>(&world.navigation, &world.toast, world.sites.get(),
                    world.files.get(), world.preferences.get(), world.database.get(), world.activityLog.get()));
            settle(dialog.controller()->whenLoaded());
            dialog.show();
            settleEvents();
            return dialog.list()->isVisible() ? QString() : dialog.emptyText()->text();
        };
        QCOMPARE(emptyTextOfANewDialog(), QStringLiteral("There are no sites on your vantle account yet."));
        // Adds a site that is both on the account and on this computer. The list stays empty, but
        // the reason changes, and with it the text.
        world.downloadedSite(QStringLiteral("here-already"), {{"index.html", "<h1>Here</h1>"}});
        QCOMPARE(
            emptyTextOfANewDialog(), QStringLiteral("Every site on your vantle account is already on this computer."));
    }

    void uploadProgressBarTexts()
    {
        DownloadUploadProgressWidget bar;
        bar.resize(446, DownloadUploadProgressWidget::barHeight);
        // 0.4271 is 42.71 percent and must read 42: the fraction is cut off, not rounded up to 43.
        // While uploading, the percentage takes the place of the address in the subtitle.
        bar.setState(true, 0.4271, QStringLiteral("my-site.vantle.dev"));
        QCOMPARE(bar.title(), QStringLiteral("Uploading..."));
        QCOMPARE(bar.subtitle(), QStringLiteral("42% complete"));
        bar.show();
        saveInBothThemes(&bar, QStringLiteral("download-upload-progress"));
        // When no upload is running the progress value is not shown, even at 1, and the subtitle
        // falls back to the address.
        bar.setState(false, 1, QStringLiteral("my-site.vantle.dev"));
        QCOMPARE(bar.title(), QStringLiteral("Upload"));
        QCOMPARE(bar.subtitle(), QStringLiteral("my-site.vantle.dev"));
    }
};

// Widgets need a full QApplication, so it is named here. The moc output is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
VANTLE_TEST_MAIN_WITH(QApplication, DialogsTest)
#include "dialogs.test.moc"
