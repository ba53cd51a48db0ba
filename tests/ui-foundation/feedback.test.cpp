/*
 * Exercises the feedback services on real widgets: toasts, confirm and content popups, navigation
 * with route tracking, opening of addresses, and the desktop's folder and file choosers. Tests
 * that need a window build a Window first; the toast, popup and navigation services are given no
 * reference to it and still have to act on it. Popup and chooser calls return tasks, so a test
 * starts one, acts on the dialog as a user would, and only then awaits the answer. Tests run in
 * one process and share the ServiceRegistry, which is emptied around each of them.
 */
#include "app-window.h"
#include "core/config/app-config.service.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/route-tracker.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/registry/service-registry.h"
#include "file-dialog-driver.h"
#include "recording-opener.h"
#include "test-environment.h"
#include "ui/controls/button/big-button-wrapper.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/desktop/desktop-folder-service.gui.h"
#include "ui/dialogs/confirm-popup.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/navigation/window-navigation-service.gui.h"
#include "ui/theme/readable-colors.h"
#include "ui/toast/toast-layer.widget.h"
#include "ui/toast/window-toast-service.gui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>

namespace {

// The window as the app builds it: the toast layer over the root stack, whose first
// route is a shell holding the inner stack.
struct Window {
    ToastLayerWidget layer;
    NavigationStackWidget *root;
    // Set from inside the root's page factory, because that factory creates the inner stack. Tests
    // dereference it straight after construction, so the root must have built its "/" route by
    // then.
    NavigationStackWidget *shell = nullptr;
    Window()
    {
        // The factory captures this and writes shell, so a Window has to stay at one address while
        // its root can still build pages. It ignores the route name: whatever the root asks for is
        // a shell.
        root = new NavigationStackWidget(
            QString::fromLatin1(NavigatorIds::root),
            [this](const QString &) {
                // Inner pages are plain labels showing their route name, so navigation can be
                // tested without any real screen.
                shell = new NavigationStackWidget(
                    QString::fromLatin1(NavigatorIds::shell), [](const QString &name) { return new QLabel(name); },
                    QStringLiteral("/"));
                return shell;
            },
            QStringLiteral("/"));
        layer.setContent(root);
        // The geometry checks count from this size: with a margin of 24, a toast is 446 - 48 = 398
        // wide and its lower edge lies at 599 - 24 = 575.
        layer.resize(446, 599);
        layer.show();
    }
};

// Lists the routes from the bottom of the stack to the top. A route without a name becomes
// "<unnamed>", so it still takes its place in a comparison instead of dropping out.
QStringList names(const NavigationStackWidget *stack)
{
    QStringList result;
    for (const std::optional<QString> &name : stack->routeNames())
        result << name.value_or(QStringLiteral("<unnamed>"));
    return result;
}

// Delivers the enter event straight to the widget instead of moving the pointer. sendEvent returns
// once the event is handled, so a test can check the toast's timer on the next line.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

// The counterpart of hover(). A leave event carries no position, so a plain QEvent is enough.
void unhover(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// The values fill the model by position, so their order must match its fields. The last one is an
// opaque ARGB orange, which confirmButtonsFollowCancelFirst() compares with the button's fill.
ConfirmPopupModel removeModel(bool cancelFirst = true)
{
    return {QStringLiteral("Remove this website?"),
        QStringLiteral("Any progress that hasn't been uploaded will be lost."), cancelFirst, QStringLiteral("Remove"),
        0xFFF2994A};
}
} // namespace

// Each private slot is one test, except init() and cleanup(), which Qt Test runs around every
// test, and the slots ending in _data, which supply rows to the test of the same name.
class FeedbackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ServiceRegistry::instance().clear(); }
    void cleanup()
    {
        // By now the test's own locals, its Window included, are gone. Services a test has
        // registered go here, so the next one can't pick them up.
        ServiceRegistry::instance().clear();
        // Widgets given to deleteLater() wait for an event loop that may not run again before the
        // next test. A null receiver covers every object of this thread, so none lives on into
        // that test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Toast timing is read from the display timer, never by sleeping part of the display
    // time (a loaded machine overshoots such waits); every timer that must end is driven
    // to its end with QTRY.
    void toastClosesAfterItsDisplayTime()
    {
        Window window;
        // The first value is the display time in milliseconds, the second the length of the slide.
        // A minute outlasts the test, so this toast serves as the one that must remain.
        window.layer.setTimings(60000, 20);
        WindowToastService toasts;
        toasts.showSuccessToast(QStringLiteral("Changes uploaded successfully!"));
        QCOMPARE(window.layer.toasts().size(), 1);
        ToastWidget *staying = window.layer.toasts().constFirst();
        QCOMPARE(staying->kind(), ToastWidget::Kind::success);
        QCOMPARE(staying->text(), QStringLiteral("Changes uploaded successfully!"));
        // Geometry is final only when the slide is complete, at 1.0; comparing earlier would catch
        // the toast on its way.
        QTRY_COMPARE(staying->shown(), 1.0);
        QCOMPARE(staying->geometry(), QRect(24, 599 - 24 - staying->height(), 446 - 48, staying->height()));

        // A pointer resting far from where toasts appear does not hold them.
        QCursor::setPos(window.layer.mapToGlobal(QPoint(5, 5)));
        // Meant for the next toast alone: the one already up was shown with 60000 ms and must
        // survive this change, which the last check of the test confirms.
        window.layer.setTimings(150, 20);
        toasts.showSuccessToast(QStringLiteral("Site downloaded"));
        // A QPointer turns null when its widget is destroyed, so the wait below ends on real
        // deletion and not merely on the start of the dismissal.
        QPointer<ToastWidget> closing = window.layer.toasts().constLast();
        QVERIFY(closing != staying);
        QVERIFY(!closing->isHovered() && closing->timerActive());
        QTRY_VERIFY(!closing);
        QCOMPARE(window.layer.toasts(), QList<ToastWidget *> {staying});
    }

    // Tells a restarted timer from a resumed one. The toast is hovered with less than 1000 of its
    // 2000 ms left, so after the pointer leaves, a resumed timer would still be below 1000 and
    // only a restarted one is above.
    void hoveredToastStaysAndGetsTheFullTimeAfterLeaving()
    {
        Window window;
        window.layer.setTimings(2000, 20);
        QPointer<ToastWidget> toast
            = window.layer.showToast(QStringLiteral("Site downloaded"), ToastWidget::Kind::success);
        QVERIFY(toast->timerActive());
        // Half of the display time passes first, so that a restart in full shows.
        QTRY_VERIFY(toast->remainingDisplayMs() < 1000);
        // Read before the hover, which stops the timer. With 950 ms left, for example, the wait
        // below lasts 1050 ms, enough for the toast to have ended had the hover not held it.
        const int left = toast->remainingDisplayMs();
        hover(toast);
        QVERIFY(!toast->timerActive());
        QTest::qWait(left + 100); // past the end the display time had: any longer only makes the check stronger
        QVERIFY2(toast && !toast->isDismissing(), "a hovered toast stays");

        unhover(toast);
        QVERIFY(toast->timerActive());
        QVERIFY2(toast->remainingDisplayMs() > 1000, "leaving restarts the full display time");
        QVERIFY(!toast->isDismissing());
        // The toast may be dismissed and deleted between two polls, so a null pointer counts as
        // success too and is tested before it is dereferenced.
        QTRY_VERIFY(!toast || toast->isDismissing());
        QTRY_VERIFY(window.layer.toasts().isEmpty());
    }

    void clickDismissesAtOnce()
    {
        Window window;
        // With a minute of display time the timer can't end the toast within the test, so the
        // click must be what does.
        window.layer.setTimings(60000, 20);
        ToastWidget *toast = window.layer.showToast(QStringLiteral("Local folder not found"), ToastWidget::Kind::error);
        QTest::mouseClick(toast, Qt::LeftButton);
        QVERIFY(toast->isDismissing());
        QVERIFY(!toast->timerActive());
        QTRY_VERIFY(window.layer.toasts().isEmpty());
    }

    // Without a pointer: Tab reaches a toast and holds it, Escape dismisses it, and Enter on the
    // generic error follows its "contact us" link.
    void toastsByKeyboard()
    {
        Window window;
        window.layer.setTimings(60000, 1);
        WindowToastService toasts;
        AppConfig config;
        config.supportUrl = QStringLiteral("https://help.example/support");
        QList<QUrl> opened;
        // The toast layer is handed no launcher, so the "contact us" link has to find this one
        // through the registry. The opener writes to the list instead of starting a browser.
        ServiceRegistry::instance().put(
            std::make_unique<UrlLauncherService>(&toasts, &config, std::make_unique<RecordingOpener>(&opened)));
        // A widget gets keyboard focus only in the active window; without this the hasFocus()
        // check would fail whatever the toast does.
        QApplication::setActiveWindow(&window.layer);
        QVERIFY(QTest::qWaitForWindowActive(&window.layer));
        QPointer<ToastWidget> message
            = window.layer.showToast(QStringLiteral("Local folder not found"), ToastWidget::Kind::error);
        QPointer<ToastWidget> generic = window.layer.showToast({}, ToastWidget::Kind::genericError);
        QCOMPARE(message->accessibleName(), QStringLiteral("Local folder not found"));
        // A screen reader gets the sentence as plain text, without the link markup that text()
        // holds for this kind.
        QCOMPARE(
            generic->accessibleName(), QStringLiteral("Something went wrong! Please try again later or contact us."));

        // Makes the keyboard the last input used, which decides whether focus holds a toast. The
        // explicit setFocus() then picks the toast, so the test doesn't depend on where Tab itself
        // lands.
        QTest::keyClick(&window.layer, Qt::Key_Tab);
        message->setFocus(Qt::TabFocusReason);
        QVERIFY(message->hasFocus());
        QVERIFY2(!message->timerActive(), "a toast in keyboard focus stays");
        QTest::keyClick(message, Qt::Key_Escape);
        QVERIFY(message->isDismissing());
        // Before its first frame, too: it goes at once, not invisible and for ever.
        QTRY_VERIFY(!message);

        generic->setFocus(Qt::TabFocusReason);
        QTest::keyClick(generic, Qt::Key_Return);
        QVERIFY(generic->isDismissing());
        // Polled, since the address may reach the opener only after the key press has returned.
        QTRY_COMPARE(opened, QList<QUrl> {QUrl(QStringLiteral("https://help.example/support"))});
        QTRY_VERIFY(window.layer.toasts().isEmpty());
    }

    // After a click, focus that Qt hands on with the Tab reason (a dialog that closes) is no
    // keyboard focus: the toast keeps its time and goes.
    void toastHandedFocusAfterAClickStillGoes()
    {
        Window window;
        window.layer.setTimings(300, 1);
        QApplication::setActiveWindow(&window.layer);
        QVERIFY(QTest::qWaitForWindowActive(&window.layer));
        // The click comes before the toast exists and lands in the far corner, so it dismisses
        // nothing. It only makes the mouse the last input used.
        QTest::mouseClick(&window.layer, Qt::LeftButton, {}, QPoint(5, 5));
        QPointer<ToastWidget> toast
            = window.layer.showToast(QStringLiteral("Website removed successfully"), ToastWidget::Kind::success);
        // The same call as in toastsByKeyboard(), where it stops the timer. Here the preceding
        // click is the difference, and the timer must go on.
        toast->setFocus(Qt::TabFocusReason);
        QVERIFY(toast->hasFocus());
        QVERIFY2(toast->timerActive(), "handed focus holds no toast");
        QTRY_VERIFY(!toast);
    }

    void toastClickedWhileSlidingInTurnsBackFromWhereItIs()
    {
        Window window;
        // An entry far longer than any pause of the machine, so the toast is surely
        // still sliding in when clicked; it turns back from there at once.
        window.layer.setTimings(60000, 60000);
        QPointer<ToastWidget> toast
            = window.layer.showToast(QStringLiteral("Local folder not found"), ToastWidget::Kind::error);
        double last = 0;
        bool jumped = false;
        // Watches every step of the slide: while the toast is leaving, shown() may only fall. If
        // it is clicked at 0.01, a next value of 0.008 is fine, while a leap to 1.0 sets jumped.
        // The toast is also the context object, so the connection ends with it.
        connect(toast, &ToastWidget::geometryNeeded, toast.data(), [&] {
            jumped = jumped || (toast->isDismissing() && toast->shown() > last);
            last = toast->shown();
        });
        // Waits until the toast has moved at all, so there is a position between 0 and 1 to turn
        // back from.
        QTRY_VERIFY(toast->shown() > 0);
        QVERIFY(toast->shown() < 1);
        QTest::mouseClick(toast, Qt::LeftButton);
        QVERIFY(toast->isDismissing());
        // QTRY gives up after five seconds by default, far less than the 60000 ms of the entry.
        // The way out must therefore be short when little of the way in was done.
        QTRY_VERIFY(window.layer.toasts().isEmpty());
        QVERIFY2(!jumped, "a toast does not jump into place before it leaves");
    }

    void errorToastsShowTheMessageOrTheGenericText()
    {
        Window window;
        window.layer.setTimings(60000, 1);
        WindowToastService toasts;
        toasts.showErrorToast(QStringLiteral("Only ZIP files are allowed"));
        // Without a message the service falls back to the generic kind, whose fixed text includes
        // a link.
        toasts.showErrorToast();
        // A copy of the list, oldest first. The long display time keeps both toasts alive, so the
        // pointers stay valid through the checks.
        const QList<ToastWidget *> shown = window.layer.toasts();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0]->kind(), ToastWidget::Kind::error);
        QCOMPARE(shown[0]->text(), QStringLiteral("Only ZIP files are allowed"));
        QVERIFY(shown[0]->label()->alignment() & Qt::AlignLeft);
        QCOMPARE(shown[1]->kind(), ToastWidget::Kind::genericError);
        // Checked in two pieces because the link's opening tag stands between them; its attributes
        // are left open.
        QVERIFY(shown[1]->text().startsWith(QStringLiteral("Something went wrong! Please try again later or ")));
        QVERIFY(shown[1]->text().contains(QStringLiteral(">contact us.</a>")));
        QVERIFY(shown[1]->label()->alignment() & Qt::AlignHCenter);
        // Stacked upwards, the newest at the bottom.
        QTRY_VERIFY(shown[1]->shown() == 1.0 && shown[0]->shown() == 1.0);
        // QRect::bottom() is the last row inside the rectangle, one less than y plus height, hence
        // 599 - 24 - 1 = 574.
        QCOMPARE(shown[1]->geometry().bottom(), 599 - 24 - 1);
        QVERIFY(shown[0]->geometry().bottom() < shown[1]->geometry().top());
    }

    // One row for each way of closing the dialog; only the confirming button gives true. In the
    // test, "back" is handled by the final else, so a new row without a branch of its own would
    // silently go back as well.
    void confirmYieldsTrueOnlyForTheConfirmingButton_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("result");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("outside") << "outside" << false;
        QTest::newRow("backFromPopup") << "back" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmYieldsTrueOnlyForTheConfirmingButton()
    {
        QFETCH(QString, press);
        QFETCH(bool, result);
        Window window;
        WindowPopupService popups;
        WindowNavigationService navigation;
        // Starts the dialog without waiting for it. The task stays pending while the test finds
        // the popup on top of the root stack and presses something in it.
        QCoro::Task<bool> answer = popups.confirm(removeModel());
        QCOMPARE(window.root->depth(), 2);
        auto *dialog = window.root->topPage()->findChild<ConfirmPopupWidget *>();
        QVERIFY(dialog);
        if (press == "confirm")
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        else if (press == "cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (press == "outside")
            QTest::mouseClick(window.root->topPage(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (press == "escape")
            QTest::keyClick(window.root->topPage(), Qt::Key_Escape);
        else
            navigation.backFromPopup();
        // Must come after the press: awaiting earlier would wait for an answer that nothing gives.
        QCOMPARE(await(std::move(answer)), result);
        QCOMPARE(window.root->depth(), 1);
    }

    void confirmButtonsFollowCancelFirst()
    {
        for (bool cancelFirst : {true, false}) {
            ConfirmPopupWidget dialog(removeModel(cancelFirst));
            dialog.resize(340, 200);
            // The layout places the buttons when the dialog is shown; before that their x and
            // width say nothing about the order.
            dialog.show();
            const bool cancelLeft = dialog.cancelButton()->x() < dialog.confirmButton()->x();
            QCOMPARE(cancelLeft, cancelFirst);
            QCOMPARE(dialog.cancelButton()->width(), dialog.confirmButton()->width());
            // The orange, deepened in its own hue so its white label reads at 4.5:1.
            const QColor fill = dialog.confirmButton()->currentFill();
            // Only the hue has to match the model's colour. Lightness may change, since white text
            // needs a contrast of 4.5 against the fill.
            QCOMPARE(fill.hue(), QColor(0xFFF2994A).hue());
            QVERIFY(ReadableColors::contrast(fill, Qt::white) >= 4.5);
        }
    }

    // Puts markup characters into both texts and compares what a reader would see. Were the title
    // taken as HTML, "<b>index.html</b>" would show as "index.html" and the comparison would fail.
    void confirmShowsTitleAndMessageAsWritten()
    {
        ConfirmPopupModel model = removeModel();
        model.title = QStringLiteral("Discard <b>index.html</b>?");
        model.message = QStringLiteral("<i>a & b.txt</i> will be lost.");
        ConfirmPopupWidget dialog(model);
        QStringList shown;
        // Turns each label's text into its visible form: plain text labels as they are, others
        // through an HTML parse. A label that leaves the format for Qt to detect takes the HTML
        // way too, so it passes only if its text was escaped.
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            QTextDocument document;
            if (label->textFormat() == Qt::PlainText)
                document.setPlainText(label->text());
            else
                document.setHtml(label->text());
            shown << document.toPlainText();
        }
        QVERIFY2(shown.contains(model.title), qPrintable(shown.join(" | ")));
        QVERIFY2(shown.contains(model.message), qPrintable(shown.join(" | ")));
    }

    // Toasts never cover an action: a big bottom bar lifts them above it, and so does an open
    // dialog's card; a toast already up moves when the card appears.
    void toastsStayOffBottomBarsAndDialogCards()
    {
        Window window;
        window.layer.setTimings(60000, 1);
        auto *bar = new BigButtonWrapperWidget(new QLabel(QStringLiteral("Continue")), QColor(0xFF3E87F8), [] {});
        // setParent() hides a widget, and a child added to a visible parent doesn't appear by
        // itself, hence the show() once the geometry is set.
        bar->setParent(window.shell);
        bar->setGeometry(0, window.shell->height() - BigButtonWrapperWidget::barHeight, window.shell->width(),
            BigButtonWrapperWidget::barHeight);
        bar->show();
        WindowToastService toasts;
        toasts.showSuccessToast(QStringLiteral("Changes uploaded successfully!"));
        toasts.showErrorToast();
        // The bar and the card have other parents than the toasts, so their rectangles are mapped
        // to the layer's coordinates before comparing. One overlapping toast is enough for true.
        const auto coveredBy = [&window](QWidget *widget) {
            const QRect area(widget->mapTo(&window.layer, QPoint(0, 0)), widget->size());
            for (ToastWidget *toast : window.layer.toasts())
                if (toast->geometry().intersects(area))
                    return true;
            return false;
        };
        // The empty check comes first because last() on an empty list is invalid. Waiting for 1.0
        // makes sure the toasts are at rest before their place is judged.
        QTRY_VERIFY(!window.layer.toasts().isEmpty() && window.layer.toasts().last()->shown() == 1.0);
        QVERIFY(!coveredBy(bar));
        // Stronger than not overlapping: the newest toast must lie above the bar, not merely
        // somewhere clear of it.
        QVERIFY(window.layer.toasts().last()->geometry().bottom() < bar->mapTo(&window.layer, QPoint(0, 0)).y());

        WindowPopupService popups;
        QCoro::Task<bool> answer = popups.confirm(removeModel());
        auto *card = window.root->topPage()->findChild<PopupWrapperWidget *>()->card();
        // The toasts were up before the dialog, so they have to move; polling gives them time to
        // do so.
        QTRY_VERIFY(!coveredBy(card));
        QVERIFY(!coveredBy(bar));
        saveInBothThemes(&window.layer, QStringLiteral("toasts-over-a-dialog"));
        WindowNavigationService().backFromPopup();
        QCOMPARE(await(std::move(answer)), false);
    }

    // Under a tall dialog whose card leaves room for one toast, a second one does not send the
    // stack to the top over the card's header: the newest shows at the bottom, the older waits.
    void toastsUnderATallDialogKeepToTheBottom()
    {
        Window window;
        window.layer.setTimings(60000, 1);
        WindowToastService toasts;
        toasts.showSuccessToast(QStringLiteral("Changes uploaded successfully!"));
        QTRY_VERIFY(!window.layer.toasts().isEmpty() && window.layer.toasts().last()->shown() == 1.0);
        const QPointer<ToastWidget> older = window.layer.toasts().last();
        // The height that exactly one toast takes up under the card: the toast itself, one gap and
        // the margin at the window's edge. A second toast of the same size can't fit.
        const int room = older->height() + ToastLayerWidget::spacing + ToastLayerWidget::margin;
        auto *card = new QWidget(window.shell);
        // Starts at 60 and ends at 599 - room, so the space beneath is exactly room high whatever
        // a toast measures.
        card->setGeometry(16, 60, window.shell->width() - 32, window.layer.height() - 60 - room);
        // Marks a plain widget as an area toasts must avoid, so it can play the dialog's card
        // without opening a popup.
        ToastLayerWidget::keepClear(card);
        card->show();
        const QRect cardArea(card->mapTo(&window.layer, QPoint(0, 0)), card->size());

        toasts.showSuccessToast(QStringLiteral("Changes downloaded successfully."));
        QTRY_VERIFY(window.layer.toasts().last()->shown() == 1.0);
        ToastWidget *newest = window.layer.toasts().last();
        QVERIFY(newest != older);
        QVERIFY(newest->isVisible());
        QVERIFY(!newest->geometry().intersects(cardArea));
        QCOMPARE(newest->geometry().bottom(), window.layer.height() - ToastLayerWidget::margin - 1);
        // Waiting means hidden, not dismissed: the older toast must still exist, as it has to come
        // back when the card goes.
        QVERIFY(older && !older->isVisible());

        // The dialog goes: both show again, the newest at the bottom.
        card->hide();
        QTRY_VERIFY(older->isVisible());
        QVERIFY(older->geometry().bottom() < newest->geometry().top());
    }

    void showCompletesWithTheValueOrNothing()
    {
        Window window;
        WindowPopupService popups;
        auto *content = new QLabel("content");
        // The content widget is kept in a variable because close() finds the popup to end through
        // it; the value passed there becomes the task's result.
        QCoro::Task<std::optional<QVariant>> first = popups.show(content);
        auto *frame = window.root->topPage()->findChild<PopupWrapperWidget *>();
        QVERIFY(frame);
        QVERIFY(frame->card()->geometry().left() >= PopupWrapperWidget::edgeMargin);
        QVERIFY(PopupRouteWidget::close(content, 42));
        QCOMPARE(await(std::move(first)), std::optional<QVariant>(42));

        QCoro::Task<std::optional<QVariant>> second = popups.show(new QLabel("clicked outside"));
        // The root's top page covers the window around the card, so a click near its corner counts
        // as outside and ends the task without a value.
        QTest::mouseClick(window.root->topPage(), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(await(std::move(second)), std::nullopt);

        // A click inside the card is no click outside.
        QCoro::Task<std::optional<QVariant>> third = popups.show(new QLabel("inside"));
        auto *card = window.root->topPage()->findChild<PopupWrapperWidget *>()->card();
        // Without a position the click lands in the middle of the card. A depth of 2 afterwards
        // shows that the popup is still open.
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(window.root->depth(), 2);
        // The third popup is still pending, so it is closed here for its task to finish.
        WindowNavigationService().backFromPopup();
        QCOMPARE(await(std::move(third)), std::nullopt);
    }

    void navigationAndRouteTracking()
    {
        Window window;
        WindowNavigationService navigation;
        RouteTracker tracker;
        // The shell already holds "/" when the tracker is connected, so that push goes unseen and
        // the current name starts out empty.
        connect(window.shell, &NavigationStackWidget::didPush, &tracker, &RouteTracker::didPush);
        connect(window.shell, &NavigationStackWidget::didPop, &tracker, &RouteTracker::didPop);
        QCOMPARE(tracker.currentRouteName(), QString());

        // Screens go onto the inner stack and popups onto the root, which is why the two can be
        // counted separately further down.
        navigation.to(AppRoutes::localFolder);
        navigation.to(AppRoutes::download);
        QCOMPARE(names(window.shell), (QStringList {"/", "/local-folder", "/download"}));
        QCOMPARE(tracker.currentRouteName(), QStringLiteral("/download"));
        QVERIFY(window.shell->maybePop());
        QCOMPARE(tracker.currentRouteName(), QStringLiteral("/local-folder"));

        // An unnamed route on top yields an empty name, not the name of the route beneath it.
        // Popping "/sites" later leads back to this same state.
        window.shell->push(new QLabel("unnamed"), std::nullopt, true);
        QCOMPARE(tracker.currentRouteName(), QString());
        navigation.to(AppRoutes::sites);
        QCOMPARE(tracker.currentRouteName(), QStringLiteral("/sites"));
        window.shell->maybePop();
        QCOMPARE(tracker.currentRouteName(), QString());

        // offAll leaves the login screen alone and does not touch open dialogs.
        WindowPopupService popups;
        QCoro::Task<std::optional<QVariant>> dialog = popups.show(new QLabel("dialog"));
        await(navigation.offAll());
        // Only the first route is left, and it can't be popped, so the shell never ends up empty.
        QCOMPARE(names(window.shell), QStringList {"/"});
        QVERIFY(!window.shell->canPop());
        QVERIFY(!window.shell->maybePop());
        // The tracker never saw "/" being pushed, so it must take the name from a signal that
        // offAll() sets off.
        QCOMPARE(tracker.currentRouteName(), QStringLiteral("/"));
        QCOMPARE(window.root->depth(), 2);
        navigation.backFromPopup();
        QCOMPARE(await(std::move(dialog)), std::nullopt);
        navigation.backFromPopup(); // no dialog: nothing happens
        QCOMPARE(window.root->depth(), 1);
    }

    void appRoutesPaths()
    {
        QCOMPARE(routePath(AppRoutes::home), QStringLiteral("/"));
        QCOMPARE(routePath(AppRoutes::localFolder), QStringLiteral("/local-folder"));
        QCOMPARE(routePath(AppRoutes::sites), QStringLiteral("/sites"));
        QCOMPARE(routePath(AppRoutes::download), QStringLiteral("/download"));
        QCOMPARE(toString(AppRoutes::localFolder), QStringLiteral("AppRoutes.localFolder"));
        // Matching is case-sensitive, and an unknown path gives no route instead of falling back
        // to home.
        QCOMPARE(appRouteForPath(QStringLiteral("/Sites")), std::nullopt);
        QCOMPARE(appRouteForPath(QStringLiteral("/sites")), std::optional(AppRoutes::sites));
    }

    void urlLauncherOpensAddresses()
    {
        Window window;
        window.layer.setTimings(60000, 1);
        WindowToastService toasts;
        AppConfig config;
        config.mainSiteDomain = QStringLiteral("https://vantle.example");
        QList<QUrl> opened;
        // Takes plain pointers, so toasts, config and opened are declared before it and outlive
        // it.
        UrlLauncherService launcher(&toasts, &config, std::make_unique<RecordingOpener>(&opened));

        await(launcher.openSite(QStringLiteral("my-site.vantle.example")));
        await(launcher.openSite(QStringLiteral("http://plain.example")));
        await(launcher.openSite(QStringLiteral("https://secure.example/page")));
        await(launcher.openUrl(QStringLiteral("https://help.example/x")));
        await(launcher.openFile(QStringLiteral("/tmp/site/index.html")));
        await(launcher.openMainSite());
        await(launcher.openMainSiteAccountSection());
        await(launcher.openMainSiteBillingSection());
        // Compares the whole list in order, so an address opened twice or not at all fails as
        // well.
        QCOMPARE(opened,
            (QList<QUrl> {QUrl("https://my-site.vantle.example"), QUrl("http://plain.example"),
                QUrl("https://secure.example/page"), QUrl("https://help.example/x"),
                QUrl::fromLocalFile("/tmp/site/index.html"), QUrl("https://vantle.example"),
                QUrl("https://vantle.example/account"), QUrl("https://vantle.example/account/billing/plan")}));
        QVERIFY(window.layer.toasts().isEmpty());
    }

    void refusedAddressGivesTheGenericErrorToast()
    {
        Window window;
        window.layer.setTimings(60000, 1);
        WindowToastService toasts;
        AppConfig config;
        QList<QUrl> opened;
        // The opener is told to report failure, and the service must turn that into one generic
        // toast instead of staying silent.
        UrlLauncherService launcher(&toasts, &config, std::make_unique<RecordingOpener>(&opened, false));
        await(launcher.openSite(QStringLiteral("example.com")));
        QCOMPARE(window.layer.toasts().size(), 1);
        QCOMPARE(window.layer.toasts().constFirst()->kind(), ToastWidget::Kind::genericError);
    }

    // Qt's own dialogs, answered through their name field and buttons: the answer reaches the
    // caller, a cancelled dialog yields nothing, and no dialog is left behind.
    void desktopChoosersYieldWhatWasChosen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("My Sites"));
        QVERIFY(QDir().mkpath(folder));
        // An empty file is created under this name, so the file chooser has something real to
        // pick.
        const QString zip = dir.filePath(QStringLiteral("site.zip"));
        QFile file(zip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QList<QUrl> opened;
        DesktopFolderService folders(std::make_unique<RecordingOpener>(&opened));

        // The answer, or "(nothing)", once the chooser's task has finished.
        const auto answerOf = [](QCoro::Task<std::optional<QString>> task, std::optional<QString> &answer,
                                  bool &finished) -> QCoro::Task<void> {
            // A QCoro task runs at once until it first has to wait, so the test gets control back
            // while the dialog is open. The inner task is moved into the coroutine's frame, but
            // answer and finished are references and must outlive the chooser.
            answer = co_await std::move(task);
            finished = true;
        };
        std::optional<QString> answer;
        // A separate flag is needed because an empty answer means both "not answered yet" and
        // "cancelled".
        bool finished = false;

        // mid(1) drops the leading slash, giving "tmp/x" for "/tmp/x". The dialog must still open
        // in the absolute folder, as the directory check shows.
        auto browsing = answerOf(folders.browse(dir.path().mid(1)), answer, finished);
        QTRY_VERIFY(visibleFileDialog());
        QCOMPARE(visibleFileDialog()->directory().absolutePath(), dir.path());
        QVERIFY(chooseInFileDialog(folder));
        QTRY_VERIFY(finished);
        QCOMPARE(answer.value_or("(nothing)"), folder);

        // Without this reset the wait below would succeed at once on the flag of the previous
        // chooser.
        finished = false;
        auto cancelling = answerOf(folders.browse(dir.path().mid(1)), answer, finished);
        QVERIFY(cancelFileDialog());
        QTRY_VERIFY(finished);
        // The answer still held the folder from the first round, so cancelling has to overwrite it
        // with nothing.
        QCOMPARE(answer.value_or("(nothing)"), QStringLiteral("(nothing)"));

        finished = false;
        auto picking = answerOf(folders.pickFile(QStringLiteral("zip")), answer, finished);
        QVERIFY(chooseInFileDialog(zip));
        QTRY_VERIFY(finished);
        QCOMPARE(answer.value_or("(nothing)"), zip);
        // Counts the file dialogs among all top-level widgets, hidden ones included, so a dialog
        // that was closed but not deleted is noticed.
        const auto dialogsLeft = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::count_if(windows.begin(), windows.end(),
                [](QWidget *window) { return qobject_cast<QFileDialog *>(window) != nullptr; });
        };
        QTRY_COMPARE(dialogsLeft(), 0);

        await(folders.openFolder(folder));
        // A single entry also shows that the choosers themselves opened nothing.
        QCOMPARE(opened, QList<QUrl> {QUrl::fromLocalFile(folder)});
    }

    // The expected folder is the one holding the .app bundle, four levels up from the executable:
    // without Some, MacOS, Contents and Some.app, "/Applications/Some.app/Contents/MacOS/Some"
    // leaves "/Applications". For a bundle directly under the root the result is "/", not an empty
    // string.
    void bundleParentFolder_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("folder");
        QTest::newRow("bundle in Applications") << "/Applications/Some.app/Contents/MacOS/Some"
                                                << "/Applications";
        QTest::newRow("bundle deeper") << "/Users/me/Apps/Some.app/Contents/MacOS/Some"
                                       << "/Users/me/Apps";
        QTest::newRow("too short") << "/Some.app/Contents/MacOS/Some"
                                   << "/";
    }
    void bundleParentFolder()
    {
        QFETCH(QString, executable);
        // QTEST compares with the current row's "folder" column itself, so only the input needs a
        // QFETCH.
        QTEST(FolderService::bundleParentFolder(executable), "folder");
    }
};

// Widgets need a QApplication. The class has Q_OBJECT inside a .cpp file, so its moc code is
// included here, after the class definition it relies on.
VANTLE_TEST_MAIN_WITH(QApplication, FeedbackTest)
#include "feedback.test.moc"
