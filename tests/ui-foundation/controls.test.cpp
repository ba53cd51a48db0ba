/*
 * Drives the shared widgets through simulated mouse, keyboard, hover and accessibility input, and
 * checks the visible or reported result. Tests put widgets on a Stage, or on a KeyboardStage when
 * the focus chain matters, send them events directly, and then read state back from the widget,
 * from the static menu accessors of DropdownOverlayWidget or from the shared tooltip controller.
 * Menus, tooltips, the service registry and the theme outlive a single widget, so init() and
 * cleanup() reset the first three around a test, and tests that change the theme restore it
 * themselves. Work put off to a later event-loop turn is awaited with QTRY_VERIFY or flushed
 * explicitly.
 */
#include "core/registry/service-registry.h"
#include "test-environment.h"
#include "ui/controls/arrow-container/arrow-container.widget.h"
#include "ui/controls/button/big-button-wrapper.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/button/transfer-bar.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/hover-builder/hover-builder.widget.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/ink-well/my-ink-well.widget.h"
#include "ui/controls/popup-wrapper/popup-with-header.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/controls/tooltip/my-tooltip.controller.h"
#include "ui/controls/tooltip/my-tooltip.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/scroll-bar.style.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>

// Makes the item list a metatype, so a data row can store a whole menu as one column and QFETCH
// can read it back. The macro belongs at global scope, which is why it stands before the anonymous
// namespace.
Q_DECLARE_METATYPE(QList<DropdownMenuItemModel>)

namespace {
// Builds a menu model with the actions first and the separators after them, so separators add to
// the estimated height without standing between entries. entries(2, 1) gives "Entry 0", "Entry 1"
// and one separator; entries(0) gives an empty list.
QList<DropdownMenuItemModel> entries(int actions, int separators = 0)
{
    QList<DropdownMenuItemModel> items;
    for (int i = 0; i < actions; ++i)
        items << DropdownMenuItemModel {QStringLiteral("Entry %1").arg(i), std::nullopt, [] {}};
    for (int i = 0; i < separators; ++i)
        items << DropdownMenuItemModel::separator();
    return items;
}

// A window of the app's size with widgets placed at fixed positions.
struct Stage {
    // Held by value, so the window and the widgets still parented to it are destroyed when the
    // stage leaves scope.
    QWidget window;
    Stage()
    {
        // The same 446 × 599 that the placement tables pass as the window size, so a position
        // worked out there also holds for a widget placed here.
        window.resize(446, 599);
        window.show();
    }
    // Hands ownership of the widget to the window and returns the same pointer with its concrete
    // type, so a test can create and place in one expression. Reparenting hides a widget and
    // resets its position, so move() and show() have to come after setParent(). adjustSize()
    // replaces the size by the hint; a test that needs an exact size must set it after this call.
    template <typename W> W *place(W *widget, QPoint at)
    {
        widget->setParent(&window);
        widget->move(at);
        widget->adjustSize();
        widget->show();
        return widget;
    }
};

// Delivers an enter event at the widget's centre without moving the real cursor. sendEvent() is
// synchronous, so the effect can be checked on the next line.
void hover(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent enter(centre, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &enter);
}

// Sends only the leave event. The widget is not told where the pointer went, so entering another
// widget needs its own hover() call.
void unhover(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Handles the events that are pending now and returns. It does not wait for timers that are not
// yet due, so it shows what one event-loop turn changes.
void nextTurn()
{
    QCoreApplication::processEvents();
}

// A control of each kind, counting its taps, and how it stops being tappable.
struct Control {
    // Becomes a child of the stage's window once placed; this struct does not own it.
    QWidget *widget;
    // Makes the control stop reacting by the means that kind offers: an empty tap handler,
    // loading, not clickable, or a disabled widget. It captures the raw widget pointer, so it may
    // be called only while the widget lives.
    std::function<void()> disable;
};

// Returns an unparented control whose activations increment *taps, so the counter has to stay
// valid as long as the control can be activated. A kind that matches none of the names falls
// through to the tooltip icon, so a misspelled kind would test that icon instead of failing.
Control makeControl(const QString &kind, int *taps)
{
    auto count = [taps] { ++*taps; };
    if (kind == "ink well") {
        auto *ink = new MyInkWell(new QLabel("ink"), count);
        return {ink, [ink] { ink->setOnTap({}); }};
    }
    if (kind == "button") {
        // A button has no handler removed here: the loading state is what has to block taps and
        // Tab.
        auto *button = new ButtonWidget(QStringLiteral("Upload"), count);
        return {button, [button] { button->setLoading(true); }};
    }
    if (kind == "big button") {
        auto *bar = new BigButtonWrapperWidget(new QLabel("Download"), Qt::darkGreen, count);
        bar->setFixedWidth(300);
        return {bar, [bar] { bar->setOnTap({}); }};
    }
    if (kind == "checkbox") {
        auto *box = new MyCheckboxWidget;
        // The checkbox passes its new value to the handler. Only the number of calls matters here,
        // so the value is dropped.
        box->setClickable(true, [taps](bool) { ++*taps; });
        return {box, [box] { box->setClickable(false); }};
    }
    if (kind == "dropdown anchor") {
        // Each activation opens or closes the menu.
        auto *anchor = new DropdownOverlayWidget(new QLabel("⋯"), entries(2), 200, nullptr, count);
        return {anchor, [anchor] { anchor->setEnabled(false); }};
    }
    auto *icon = new MyTooltipWidget(ImageAsset::error, QStringLiteral("Plan expired"), count);
    return {icon, [icon] { icon->setEnabled(false); }};
}

// A window whose focus chain runs: before, the control under test, after.
struct KeyboardStage : Stage {
    QWidget *before;
    QWidget *after;
    explicit KeyboardStage(QWidget *control)
    {
        // Tab order follows the order in which the widgets are parented to the window, not their
        // positions, so these three placements must stay in this sequence.
        before = place(focusStop(), QPoint(10, 10));
        place(control, QPoint(60, 60));
        after = place(focusStop(), QPoint(10, 560));
        // Focus and key handling need an active window. Activation may complete later, so the
        // tests still wait for it before they press keys.
        QApplication::setActiveWindow(&window);
    }
    // A bare widget that accepts focus. Its fixed size is needed because place() calls
    // adjustSize(), and an empty widget has no content to size itself by.
    static QWidget *focusStop()
    {
        auto *stop = new QWidget;
        stop->setFocusPolicy(Qt::StrongFocus);
        stop->setFixedSize(10, 10);
        return stop;
    }
    // Focus on `before`, then one Tab: where focus lands.
    QWidget *tabFromBefore()
    {
        before->setFocus(Qt::OtherFocusReason);
        // The key is sent to the widget that has just taken focus, so Qt's own focus chain picks
        // the next stop, and a control that refuses Tab is passed over.
        QTest::keyClick(before, Qt::Key_Tab);
        return QApplication::focusWidget();
    }
};

// Gives null for a widget that is not a TappableWidget. The caller dereferences the result
// directly, so each kind built by makeControl() has to derive from that class.
TappableWidget *tappable(QWidget *widget)
{
    return qobject_cast<TappableWidget *>(widget);
}
} // namespace

// Qt Test calls the private slots as tests, with init() and cleanup() around each one and around
// each row of a table. A slot ending in _data fills the table for the slot of the same name
// without that suffix.
class ControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ServiceRegistry::instance().clear(); }
    void cleanup()
    {
        // The open menu is reached through static functions and is not tied to one test's stage,
        // so it is closed here before the next test can meet it.
        DropdownOverlayWidget::closeOpenMenu();
        ServiceRegistry::instance().clear();
        // Objects released with deleteLater() are not destroyed by plain event processing at this
        // level, so their deletion events are sent explicitly. This comes last to include what the
        // two steps above released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Expected values are for a menu 214 wide in a 446 × 599 window. The left edge is the anchor's
    // centre minus 107, kept at least 16 from both window edges; arrowX is the anchor's centre
    // measured from that left edge.
    void dropdownPlacement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QList<DropdownMenuItemModel>>("items");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<bool>("above");
        QTest::addColumn<double>("arrowX");
        const QSizeF window(446, 599);
        // The centre is 200 + 12 = 212, so left is 212 - 107 = 105 and the arrow is at 212 - 105 =
        // 107. The top is the anchor's bottom plus a gap of 8: 74 + 8 = 82.
        QTest::newRow("centred under the anchor")
            << QRectF(200, 50, 24, 24) << window << entries(2) << 105.0 << 82.0 << false << 107.0;
        // The centre is 412 and centring would give left 305, so the menu is pushed back to 446 -
        // 16 - 214 = 216. The arrow still aims at the anchor: 412 - 216 = 196.
        QTest::newRow("near the right edge ends 16 before it")
            << QRectF(400, 50, 24, 24) << window << entries(2) << 216.0 << 82.0 << false << 196.0;
        // The centre is 10, so left is raised from -97 to 16 and the arrow falls at 10 - 16 = -6.
        // The placement reports that offset as it is, without clamping it to the box.
        QTest::newRow("near the left edge starts at 16")
            << QRectF(0, 50, 20, 20) << window << entries(2) << 16.0 << 78.0 << false << -6.0;
        QTest::newRow("does not fit below: opens above")
            << QRectF(200, 540, 24, 24) << window << entries(2, 1) << 105.0 << 459.0 << true << 107.0;
        // The cap decides the side: 124 + 8 + 400 = 532 is still inside 599, so ten entries open
        // below at 132.
        QTest::newRow("estimate capped at 400, fits below")
            << QRectF(200, 100, 24, 24) << window << entries(10) << 105.0 << 132.0 << false << 107.0;
        // Here 224 + 8 + 400 = 632 passes 599, so the menu goes above. The expected top is
        // reported without being raised to 0.
        QTest::newRow("estimate capped at 400, opens above")
            << QRectF(200, 200, 24, 24) << window << entries(10) << 105.0 << -168.0 << true << 107.0;
        // Pins the result for an empty list, where no entry adds to the estimate.
        QTest::newRow("no entries") << QRectF(200, 575, 24, 10) << window << entries(0) << 105.0 << 607.0 << true
                                    << 107.0;
    }
    void dropdownPlacement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, window);
        QFETCH(QList<DropdownMenuItemModel>, items);
        // The height is estimated from the items, so placement is tested as plain arithmetic, with
        // no menu on screen.
        const DropdownPlacement placement
            = DropdownOverlayWidget::place(anchor, window, 214, DropdownOverlayWidget::estimateHeight(items));
        QTEST(placement.left, "left");
        QTEST(placement.top, "top");
        QTEST(placement.above, "above");
        QTEST(placement.arrowX, "arrowX");
    }

    // Repeats the "near the right edge" row with a real menu, to show that the opened box and its
    // arrow use the computed placement.
    void openMenuIsPlacedAndPointsAtItsAnchor()
    {
        Stage stage;
        auto *anchor = stage.place(new DropdownOverlayWidget(new QLabel("⋯"), entries(2), 214), QPoint(400, 50));
        // Set after place(), whose adjustSize() would otherwise leave the label's size and move
        // the anchor's centre away from 412.
        anchor->setFixedSize(24, 24);
        QTest::mouseClick(anchor, Qt::LeftButton);
        QVERIFY(anchor->isOpen());
        QCOMPARE(DropdownOverlayWidget::openMenuBox().topLeft(), QPoint(216, 82));
        QCOMPARE(DropdownOverlayWidget::openMenuBox().width(), 214);
        auto *box = DropdownOverlayWidget::openMenu()->findChild<ArrowContainerWidget *>();
        QVERIFY(box);
        QCOMPARE(box->pointerX(), std::optional<double>(196));
        QVERIFY(!box->pointerAtBottom());
    }

    // Follows one menu at a time across two anchors. Each anchor's callback counts openings and
    // closings alike, and its bound property must agree with what isOpen() reports.
    void pressingAnchorsOpensClosesAndMovesTheMenu()
    {
        Stage stage;
        QProperty<bool> openA(false), openB(false);
        int toggledA = 0, toggledB = 0;
        auto *a = stage.place(
            new DropdownOverlayWidget(new QLabel("A"), entries(2), 200, &openA, [&] { ++toggledA; }), QPoint(40, 40));
        auto *b = stage.place(
            new DropdownOverlayWidget(new QLabel("B"), entries(2), 200, &openB, [&] { ++toggledB; }), QPoint(300, 40));
        auto *elsewhere = stage.place(new QLabel("elsewhere"), QPoint(40, 400));

        QTest::mouseClick(a, Qt::LeftButton);
        QVERIFY(openA && a->isOpen());
        QCOMPARE(toggledA, 1);
        // Runs the turn in which a press outside would take effect, which would reveal an opening
        // press being taken for an outside one.
        nextTurn();
        QVERIFY2(a->isOpen(), "the press that opened the menu must not close it");

        QTest::mouseClick(a, Qt::LeftButton);
        QVERIFY(!openA && !DropdownOverlayWidget::openMenu());
        QCOMPARE(toggledA, 2);
        // The closing press must not reopen the menu one turn later either.
        nextTurn();
        QVERIFY(!DropdownOverlayWidget::openMenu());

        // This click opens A for the third toggle, and the press on B closes it for the fourth. B
        // then opens a turn later, so for a moment neither menu exists.
        QTest::mouseClick(a, Qt::LeftButton);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY2(!openA && !openB && !DropdownOverlayWidget::openMenu(), "A closes at once, B opens a turn later");
        QCOMPARE(toggledA, 4);
        QTRY_VERIFY(openB && b->isOpen());
        QCOMPARE(toggledB, 1);

        QTest::mouseClick(elsewhere, Qt::LeftButton);
        QVERIFY2(b->isOpen(), "a press outside closes one event-loop turn later");
        QTRY_VERIFY(!openB && !DropdownOverlayWidget::openMenu());
        QCOMPARE(toggledB, 2);
    }

    // The menu has to be gone before the action runs, so an action that opens a dialog or page
    // does not find the menu still on top.
    void clickingAnEntryClosesTheMenuThenRunsItsAction()
    {
        Stage stage;
        // Starts as true, so the check below passes only if the action ran and itself saw no open
        // menu.
        bool ranWhileOpen = true;
        int runs = 0;
        QList<DropdownMenuItemModel> items {{QStringLiteral("Open in Browser"), std::nullopt,
                                                [&] {
                                                    ++runs;
                                                    ranWhileOpen = DropdownOverlayWidget::openMenu() != nullptr;
                                                }},
            DropdownMenuItemModel::separator(), {QStringLiteral("Remove"), std::nullopt, [] {}}};
        auto *anchor = stage.place(new DropdownOverlayWidget(new QLabel("⋯"), items, 200), QPoint(100, 40));
        QTest::mouseClick(anchor, Qt::LeftButton);
        // Entries carry their title as object name, which is how this and the keyboard test find
        // them.
        QWidget *entry = DropdownOverlayWidget::openMenu()->findChild<QWidget *>(QStringLiteral("Open in Browser"));
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(!ranWhileOpen);
        QVERIFY(!DropdownOverlayWidget::openMenu());
    }

    // Expected values are for a tooltip 199 wide, so half of it is 99.5, with the same 16 margin
    // and 8 gap as the menu. The text height of 30 passed by the test becomes a box height of 54.
    void tooltipPlacement_data()
    {
        QTest::addColumn<QRectF>("icon");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<bool>("above");
        // The centre is 208, so left is 208 - 99.5 = 108.5; the top is 116 + 8 = 124.
        QTest::newRow("centred under the icon") << QRectF(200, 100, 16, 16) << 108.5 << 124.0 << false;
        // Centring would give 108 - 99.5 = 8.5, which is raised to the margin of 16.
        QTest::newRow("near the left edge starts at 16") << QRectF(100, 100, 16, 16) << 16.0 << 124.0 << false;
        // Centring would give 328.5, so left is limited to 446 - 16 - 199 = 231.
        QTest::newRow("near the right edge ends 16 before it") << QRectF(420, 100, 16, 16) << 231.0 << 124.0 << false;
        // Below, the box would end at 586 + 8 + 54 = 648, past 599. Above, its top is 570 - 8 - 54
        // = 500.
        QTest::newRow("too low: opens above") << QRectF(200, 570, 16, 16) << 108.5 << 500.0 << true;
    }
    void tooltipPlacement()
    {
        QFETCH(QRectF, icon);
        const MyTooltipPlacement placement = MyTooltipWidget::place(icon, QSizeF(446, 599), 30);
        QTEST(placement.left, "left");
        QTEST(placement.top, "top");
        QTEST(placement.above, "above");
        QCOMPARE(placement.height, 54.0);
    }

    // The close delay is checked on the pending timer, never by sleeping part of it: a
    // loaded machine overshoots any short wait. Each pending close is then driven to its end.
    void tooltipStaysWhileThePointerMovesIntoIt()
    {
        Stage stage;
        QString tapped;
        auto *icon = stage.place(
            new MyTooltipWidget(ImageAsset::error, "Plan expired. <a href=\"https://example.test/renew\">Renew</a>"),
            QPoint(200, 100));
        icon->setOnLinkTap([&](const QString &link) { tapped = link; });
        const QTimer &closing = MyTooltipController::shared()->closeTimer();

        // The shown tooltip is held in a QPointer, which turns null when the widget is destroyed,
        // so later checks can tell a deleted tooltip from a hidden one.
        hover(icon);
        QPointer<QWidget> tooltip = icon->shownTooltip();
        QVERIFY(tooltip && tooltip->isVisible());
        QCOMPARE(tooltip->parentWidget(), &stage.window);

        unhover(icon);
        QVERIFY(closing.isActive());
        QCOMPARE(closing.interval(), 100);
        hover(tooltip);
        // The timer also becomes inactive by firing, so this line alone proves little. The next
        // check, that the same tooltip is still shown, separates a cancelled close from a
        // completed one.
        QTRY_VERIFY(!closing.isActive());
        QVERIFY2(tooltip && icon->shownTooltip() == tooltip, "the pointer is inside the tooltip");

        auto *label = tooltip->findChild<QLabel *>();
        // Emitting the label's signal stands in for a click on the link, whose position in the
        // laid-out text would otherwise have to be computed.
        Q_EMIT label->linkActivated(QStringLiteral("https://example.test/renew"));
        QCOMPARE(tapped, QStringLiteral("https://example.test/renew"));
        // A followed link leads elsewhere (a dialog, a page): the tooltip does not stay over it.
        QVERIFY(!icon->shownTooltip());
        // The icon lets go of the tooltip at once, but the widget is destroyed later, so this has
        // to wait.
        QTRY_VERIFY(!tooltip);
    }

    void tooltipCloses100msAfterThePointerLeavesTheIcon()
    {
        Stage stage;
        auto *first = stage.place(new MyTooltipWidget(ImageAsset::error, "First"), QPoint(100, 100));
        auto *second = stage.place(new MyTooltipWidget(ImageAsset::upload, "Second"), QPoint(300, 100));
        const QTimer &closing = MyTooltipController::shared()->closeTimer();
        hover(first);
        QVERIFY(first->shownTooltip());
        unhover(first);
        QVERIFY(closing.isActive());
        // Entering the second icon while the first one's close is pending must do two things at
        // once: replace the tooltip and stop the timer. A timer left running would later close
        // whichever tooltip is shown.
        hover(second);
        QVERIFY2(!first->shownTooltip() && second->shownTooltip(), "one tooltip at a time");
        QVERIFY2(!closing.isActive(), "the first icon's pending close must not remove the second tooltip");
        nextTurn();
        QVERIFY(second->shownTooltip());

        unhover(second);
        QVERIFY(second->shownTooltip());
        QVERIFY(closing.isActive());
        QCOMPARE(closing.interval(), 100);
        QTRY_VERIFY(!second->shownTooltip());
    }

    void keyboardFocusShowsTheTooltip()
    {
        int taps = 0;
        auto *icon = new MyTooltipWidget(ImageAsset::error, QStringLiteral("Plan expired"), [&] { ++taps; });
        KeyboardStage stage(icon);
        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        QCOMPARE(stage.tabFromBefore(), icon);
        QVERIFY(icon->shownTooltip());
        // Focus and pointer each hold the tooltip open. The pointer leaving starts no close while
        // the icon has focus; only moving focus away does.
        unhover(icon);
        QVERIFY2(!MyTooltipController::shared()->closeTimer().isActive(), "keyboard focus keeps it open");
        QTest::keyClick(icon, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stage.after);
        QTRY_VERIFY(!icon->shownTooltip());
        // Showing the tooltip by focus is not an activation, so the icon's own action has not run.
        QCOMPARE(taps, 0);
    }

    // An icon whose tooltip holds a link is a Tab stop even without an action: Tab goes on into the
    // link, Enter follows it, and a screen reader names the icon by the tooltip's text.
    void tooltipLinksByKeyboard()
    {
        QString tapped;
        auto *icon = new MyTooltipWidget(
            ImageAsset::error, QStringLiteral("Plan expired. <a href=\"https://example.test/renew\">Renew</a>"));
        icon->setOnLinkTap([&](const QString &link) { tapped = link; });
        KeyboardStage stage(icon);
        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        QCOMPARE(stage.tabFromBefore(), icon);
        QPointer<QWidget> tooltip = icon->shownTooltip();
        QVERIFY(tooltip);
        // The accessible name is the tooltip's text with the markup removed, so the link's address
        // is not read out.
        QCOMPARE(QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name),
            QStringLiteral("Plan expired. Renew"));

        QTest::keyClick(icon, Qt::Key_Tab);
        auto *label = tooltip->findChild<QLabel *>();
        QCOMPARE(QApplication::focusWidget(), label);
        QVERIFY2(icon->shownTooltip() == tooltip, "focus in the tooltip keeps it open");
        // The label has focus with its link selected by the Tab, so Return follows the link as a
        // click would.
        QTest::keyClick(label, Qt::Key_Return);
        QCOMPARE(tapped, QStringLiteral("https://example.test/renew"));
        QTRY_VERIFY(!tooltip);
    }

    // Deleting the icon clears the controller's entry at once, so nothing keeps pointing at a dead
    // icon, while the tooltip widget itself goes with the deferred deletions.
    void tooltipEndsWithItsIcon()
    {
        Stage stage;
        auto *icon = stage.place(new MyTooltipWidget(ImageAsset::error, "Removed on the service"), QPoint(100, 100));
        hover(icon);
        QPointer<QWidget> tooltip = icon->shownTooltip();
        QVERIFY(tooltip);
        delete icon;
        QVERIFY(!MyTooltipController::shared()->entry());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!tooltip);
    }

    void loadingButtonKeepsItsWidthAndIgnoresClicks()
    {
        Stage stage;
        int taps = 0;
        auto *button = stage.place(
            new ButtonWidget(QStringLiteral("Login with Vantle Account"), [&] { ++taps; }), QPoint(20, 20));
        QCOMPARE(button->height(), 40);
        // Taken before loading starts. The busy button must report the same width, or the layout
        // around it would jump when the label gives way to the progress indicator.
        const int width = button->sizeHint().width();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 1);

        button->setLoading(true);
        QCOMPARE(button->sizeHint().width(), width);
        QVERIFY(button->progressVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 1);

        button->setLoading(false);
        QVERIFY(!button->progressVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 2);
    }

    void checkboxFlipsItsValueThenReports()
    {
        Stage stage;
        QProperty<bool> value(false);
        QList<bool> reported;
        auto *box = stage.place(new MyCheckboxWidget(&value), QPoint(20, 20));
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY2(!value, "not clickable unless asked");

        // Records two values per click, the argument and the bound property at that moment. Clicks
        // to true and then to false give true, true, false, false; a report sent before the flip
        // would show unequal pairs.
        box->setClickable(true, [&](bool now) { reported << now << value.value(); });
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(reported, (QList<bool> {true, true, false, false}));
        // The link works both ways: writing the property from outside also changes what the box
        // shows.
        value = true;
        QVERIFY(box->isChecked());
        box->setHalo(true);
        QCOMPARE(box->size(), QSize(32, 32));
    }

    // sizeHint() gives the size after turning. A quarter turn swaps 9 × 6 to 6 × 9. A width of 18
    // applies to the unturned picture, so the height becomes 18 × 6 / 9 = 12 and the turned hint
    // is 12 × 18.
    void iconTurnsAndTints()
    {
        IconWidget icon(ImageAsset::dropdown); // 9 × 6
        QCOMPARE(icon.sizeHint(), QSize(9, 6));
        icon.setQuarterTurns(1);
        QCOMPARE(icon.sizeHint(), QSize(6, 9));
        icon.setIconSize(18, std::nullopt);
        QCOMPARE(icon.sizeHint(), QSize(12, 18));

        // A logical 24 × 24 at a pixel ratio of 2 gives an image of 48 × 48 pixels, so the sampled
        // point is in device pixels. The alpha check comes first because the colour of a nearly
        // transparent pixel would mean little.
        const QImage tinted
            = IconWidget::render(assetPath(ImageAsset::error), QSizeF(24, 24), 2, BoxFit::contain, QColor(Qt::blue));
        QCOMPARE(tinted.size(), QSize(48, 48));
        const QColor centre = tinted.pixelColor(24, 10);
        QVERIFY(centre.alpha() > 200);
        QCOMPARE(centre.rgb(), QColor(Qt::blue).rgb());
    }

    void smallControlsReactToThePointer()
    {
        Stage stage;
        int taps = 0;
        auto *ink = stage.place(new MyInkWell(new QLabel("ink"), [&] { ++taps; }), QPoint(10, 10));
        QCOMPARE(ink->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(ink, Qt::LeftButton);
        QCOMPARE(taps, 1);
        // An empty handler makes the widget inert, and the cursor has to follow, or it would still
        // promise a click.
        ink->setOnTap({});
        QCOMPARE(ink->cursor().shape(), Qt::ArrowCursor);

        auto *builder = stage.place(
            new HoverBuilderWidget([](bool hovered) { return new QLabel(hovered ? "hovered" : "resting"); }),
            QPoint(10, 60));
        // content() is read again after each pointer change, because the builder returns a new
        // label for each state and an old pointer may no longer be valid.
        QCOMPARE(qobject_cast<QLabel *>(builder->content())->text(), QStringLiteral("resting"));
        hover(builder);
        QCOMPARE(qobject_cast<QLabel *>(builder->content())->text(), QStringLiteral("hovered"));
        unhover(builder);
        QCOMPARE(qobject_cast<QLabel *>(builder->content())->text(), QStringLiteral("resting"));

        int closes = 0;
        auto *dialog = stage.place(new PopupWithHeaderWidget(
                                       "Settings", [&] { ++closes; }, new QLabel("body")),
            QPoint(10, 120));
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
    }

    // One row for each kind known to makeControl(). The last name has no branch of its own there
    // and reaches the final fallback.
    void controlsAnswerTheKeyboard_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"ink well", "button", "big button", "checkbox", "dropdown anchor", "tooltip icon"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void controlsAnswerTheKeyboard()
    {
        QFETCH(QString, kind);
        int taps = 0;
        const Control control = makeControl(kind, &taps);
        KeyboardStage stage(control.widget);
        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        // Taken before the control gets focus, as the picture that the focused one must differ
        // from.
        const QImage resting = control.widget->grab().toImage();

        QCOMPARE(stage.tabFromBefore(), control.widget);
        QVERIFY(tappable(control.widget)->showsFocusRing());
        const QImage focused = control.widget->grab().toImage();
        QVERIFY2(focused != resting, "keyboard focus must show");
        // Spaces become hyphens in the file name, so "big button" is saved as
        // focus-ring-big-button.png.
        QVERIFY(stage.window.grab().save(
            QDir(screenshotsDir()).filePath(QStringLiteral("focus-ring-%1.png").arg(kind).replace(' ', '-'))));

        // Return, the keypad's Enter and Space must each count once. For the dropdown anchor this
        // means open, close, open, since its callback runs on both.
        QTest::keyClick(control.widget, Qt::Key_Return);
        QTest::keyClick(control.widget, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(control.widget, Qt::Key_Space);
        QCOMPARE(taps, 3);
        // Return with Control held is left for shortcuts, and an ordinary letter is not an
        // activation, so the count stays at 3.
        QTest::keyClick(control.widget, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(control.widget, Qt::Key_A);
        QCOMPARE(taps, 3);
        // The third activation leaves the dropdown anchor's menu open. It has to close before the
        // next Tab, which would otherwise run with a menu in the way.
        DropdownOverlayWidget::closeOpenMenu();

        control.disable();
        // Reset after disabling, so the final count covers only input sent to the inert control.
        taps = 0;
        // A control that cannot be activated leaves the Tab chain, so one Tab from the first stop
        // lands on the last.
        QCOMPARE(stage.tabFromBefore(), stage.after);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(control.widget, key);
        QTest::mouseClick(control.widget, Qt::LeftButton);
        QCOMPARE(taps, 0);
        QCOMPARE(control.widget->cursor().shape(), Qt::ArrowCursor);
    }

    // The ring depends on how focus arrived. A click, or focus set by code after a click, gives
    // none; a Tab brings it back.
    void focusRingIsForTheKeyboardOnly()
    {
        int taps = 0;
        auto *button = new ButtonWidget(QStringLiteral("Upload"), [&] { ++taps; });
        KeyboardStage stage(button);
        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QVERIFY2(button->hasFocus() && !button->showsFocusRing(), "a click focuses without the ring");
        // Focus the app sets after a click (a view that opens on its "Back") shows none either.
        stage.before->setFocus(Qt::OtherFocusReason);
        button->setFocus(Qt::OtherFocusReason);
        QVERIFY2(button->hasFocus() && !button->showsFocusRing(), "focus set after a click has no ring");

        QCOMPARE(stage.tabFromBefore(), button);
        QVERIFY(button->showsFocusRing());
        // The ring is drawn in the theme's text colour, over the button's outline.
        QCOMPARE(button->grab().toImage().pixelColor(button->width() / 2, 0), ThemeColorsX::themeColors().text);

        // Turned to loading while focused: keeps focus, ignores keys.
        button->setLoading(true);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(taps, 1);
        button->setLoading(false);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(taps, 2);
    }

    // Walks through the menu by keyboard alone, then by mouse followed by keys. Keys go to the
    // currently focused widget, because opening the menu moves focus from the anchor to an entry.
    void dropdownMenuIsReachedFromTheKeyboard()
    {
        QStringList ran;
        QList<DropdownMenuItemModel> items {{QStringLiteral("Open in Browser"), std::nullopt, [&] { ran << "open"; }},
            DropdownMenuItemModel::separator(), {QStringLiteral("Settings"), std::nullopt, [&] { ran << "settings"; }},
            {QStringLiteral("Remove"), std::nullopt, [&] { ran << "remove"; }}};
        auto *anchor = new DropdownOverlayWidget(new QLabel("⋯"), items, 200);
        KeyboardStage stage(anchor);
        QVERIFY(QTest::qWaitForWindowActive(&stage.window));
        QCOMPARE(stage.tabFromBefore(), anchor);
        // Names the focused entry by its object name. It needs some widget to have focus, as it
        // does not handle a null one.
        auto focusedEntry = [] { return QApplication::focusWidget()->objectName(); };

        QTest::keyClick(anchor, Qt::Key_Return);
        QVERIFY(anchor->isOpen());
        QCOMPARE(focusedEntry(), QStringLiteral("Open in Browser"));
        // Down passes over the separator, from the first entry straight to "Settings".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedEntry(), QStringLiteral("Settings"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // The first Up returns to "Open in Browser"; this second one wraps round to the last
        // entry, "Remove".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusedEntry(), QStringLiteral("Remove"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!DropdownOverlayWidget::openMenu());
        QVERIFY(ran.isEmpty());
        QVERIFY2(anchor->hasFocus() && anchor->showsFocusRing(), "focus comes back to the anchor");

        // Space opens with focus on the first entry, Down moves to "Settings" and Return runs it.
        // Only "settings" is recorded, which also shows that Escape ran nothing before.
        QTest::keyClick(anchor, Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ran, QStringList {"settings"});
        QVERIFY(!DropdownOverlayWidget::openMenu());
        QVERIFY(anchor->hasFocus() && anchor->showsFocusRing());

        // Opened with the mouse, the menu leaves focus where it is; Down still goes into it.
        QTest::mouseClick(anchor, Qt::LeftButton);
        QVERIFY(anchor->isOpen());
        QCOMPARE(QApplication::focusWidget(), anchor);
        QTest::keyClick(anchor, Qt::Key_Down);
        QCOMPARE(focusedEntry(), QStringLiteral("Open in Browser"));

        // A screen reader meets a button that opens a menu, and the open menu's entries.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(anchor);
        QVERIFY(button->state().hasPopup && button->state().expandable && button->state().expanded);
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(DropdownOverlayWidget::openMenu());
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QCOMPARE(entry->role(), QAccessible::MenuItem);
        QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("Open in Browser"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The interface fetched while the menu was open is used again: its state is computed when
        // asked, so it now reports the menu as closed.
        QVERIFY(!button->state().expanded);
        QVERIFY(anchor->hasFocus());
    }

    // What the screen reader reads and does where the control draws for itself: a busy button
    // keeps its name; a dialog is a modal dialog named by its title; a painted check-box row is a
    // check box, checked or not, that its Toggle ticks as Space does, with its Compare a button.
    void screenReadersMeetPaintedControlsByRoleAndAction()
    {
        auto *login = new ButtonWidget(QStringLiteral("Login with Vantle Account"), [] {});
        login->setLoading(true);
        QAccessibleInterface *busy = QAccessible::queryAccessibleInterface(login);
        QCOMPARE(busy->text(QAccessible::Name), QStringLiteral("Login with Vantle Account"));
        QVERIFY(busy->state().busy);
        // This button was never placed on a stage and has no parent, so the test deletes it
        // itself.
        delete login;

        // The folder box reads the whole folder, whatever part of it fits.
        LocalFolderBreadcrumbWidget folder;
        // Too narrow for the whole path, so the check shows that the name comes from the full list
        // of folders and not from the part that is drawn.
        folder.setFixedWidth(120);
        folder.setBreadcrumbs(
            {QStringLiteral("home"), QStringLiteral("ada"), QStringLiteral("Vantle Sites"), QStringLiteral("drafts")});
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(&folder);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("home/ada/Vantle Sites/drafts"));
        QCOMPARE(box->text(QAccessible::Description), QStringLiteral("Local folder"));

        auto *title = new QLabel(QStringLiteral("Sync Conflict: File Versions Differ"));
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->addWidget(title);
        column->addWidget(new QLabel(QStringLiteral("These files were modified both locally and remotely.")));
        PopupRouteWidget route(content);
        route.resize(446, 599);
        route.show();
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(&route);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QVERIFY(dialog->state().modal);
        QCOMPARE(dialog->text(QAccessible::Name), title->text());

        // Declared before the list so that it is destroyed after it: the view and its delegate
        // refer to this model.
        QStandardItemModel model;
        for (const QString &path : {QStringLiteral("index.html"), QStringLiteral("style.css")}) {
            auto *item = new QStandardItem(path);
            item->setData(false, FileRow::selected);
            item->setData(QStringLiteral("changed locally"), FileRow::note);
            item->setData(int(FileRow::Compare::ready), FileRow::compare);
            model.appendRow(item);
        }
        QList<int> compared;
        FileListWidget list;
        list.setModel(&model);
        // The delegate only reports which row to toggle; this callback writes the new value to the
        // model. The row's checked state below is therefore read back from the model and not kept
        // by the delegate.
        list.setItemDelegate(new FileRowDelegate(
            false,
            [&](int row) {
                model.item(row)->setData(!model.item(row)->data(FileRow::selected).toBool(), FileRow::selected);
            },
            &list));
        list.setCompareEnabled(true);
        connect(&list, &FileListWidget::compareRequested, this, [&](int row) { compared << row; });
        list.show();
        QAccessibleInterface *files = QAccessible::queryAccessibleInterface(&list);
        QCOMPARE(files->childCount(), 2);
        // Row 1 is used rather than row 0, so an action applied to the wrong row would show. The
        // name joins the path and the note with a comma.
        QAccessibleInterface *row = files->child(1);
        QCOMPARE(row->role(), QAccessible::CheckBox);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("style.css, changed locally"));
        QVERIFY(!row->state().checked);
        row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(model.item(1)->data(FileRow::selected).toBool());
        QVERIFY(row->state().checked);
        QVERIFY(!files->child(0)->state().checked);
        QCOMPARE(row->childCount(), 1);
        QCOMPARE(row->child(0)->text(QAccessible::Name), QStringLiteral("Compare"));
        row->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(compared, QList<int> {1});
        // Compare is a child of the row only while the model calls it ready. With none, the child
        // count drops to 0 without the row's interface being fetched again.
        model.item(1)->setData(int(FileRow::Compare::none), FileRow::compare);
        QCOMPARE(row->childCount(), 0);
    }

    // The controller is registered under a tag that differs for each frame, so two open dialogs do
    // not share an animation, and its registration ends with the frame.
    void dialogFrameAnimatesAndReleasesItsController()
    {
        // Kept outside the inner block, because the registry is asked for this tag after the frame
        // has been destroyed.
        QString tag;
        {
            PopupWrapperWidget frame(new QLabel("content"));
            tag = frame.controllerTag();
            PopupWrapperController *controller = frame.controller();
            QVERIFY(controller);
            QVERIFY(controller->isRunning());
            // Read straight after construction, while the opening animation is still near its
            // start; it ends at a scale of exactly 1.
            QVERIFY(controller->scale() < 0.95);
            QTRY_VERIFY(!controller->isRunning());
            QCOMPARE(controller->scale(), 1.0);
            QCOMPARE(controller->opacity(), 1.0);

            PopupWrapperWidget second(new QLabel("another"));
            QVERIFY(second.controllerTag() != tag);
        }
        QVERIFY(!ServiceRegistry::instance().isRegistered<PopupWrapperController>(tag));
    }

    // The content is filled red and covers the card's centre, so that one pixel tells them apart:
    // the theme's background while the content is still transparent, red once it has faded in.
    void dialogCardIsOpaqueWhileOnlyItsContentFadesIn()
    {
        auto *content = new QWidget;
        content->setFixedSize(200, 100);
        content->setAutoFillBackground(true);
        QPalette red = content->palette();
        red.setColor(QPalette::Window, Qt::red);
        content->setPalette(red);
        PopupWrapperWidget frame(content);
        frame.resize(446, 599);
        frame.show();
        const QPoint centre = frame.rect().center();

        // Grabbed right after show(), before the event loop can advance the animation. Full alpha
        // here shows that the card itself does not fade.
        const QColor opening = frame.grab().toImage().pixelColor(centre);
        QCOMPARE(frame.contentOpacity(), 0.0);
        QCOMPARE(opening.alpha(), 255);
        QCOMPARE(opening.rgba(), ThemeColorsX::themeColors().bg.rgba());

        QTRY_VERIFY(!frame.controller()->isRunning());
        QCOMPARE(frame.contentOpacity(), 1.0);
        QCOMPARE(frame.grab().toImage().pixelColor(centre), QColor(Qt::red));
    }

    // The app's scroll bars: thin, no arrow buttons, short of the box's rounded ends, and nothing
    // drawn but a handle in the theme's text colour, so a dark dialog gets no light track.
    void scrollBarsFollowTheTheme()
    {
        ScrollBarStyle::install();
        CurrentTheme::instance().setMode(UiThemeMode::dark, false);
        // Makes the protected initStyleOption() callable, so the style is asked about the same
        // state that the bar paints with.
        struct OpenBar : QScrollBar {
            using QScrollBar::initStyleOption;
        };
        OpenBar bar;
        bar.setOrientation(Qt::Vertical);
        // A range of 900 plus a page of 100 means the page is a tenth of the whole, which asks for
        // a handle of about 30 in a bar 300 long, unless the style's minimum is larger.
        bar.setRange(0, 900);
        bar.setPageStep(100);
        bar.setValue(0);
        QCOMPARE(bar.sizeHint().width(), ScrollBarStyle::extent);
        bar.resize(ScrollBarStyle::extent, 300);
        QStyleOptionSlider option;
        bar.initStyleOption(&option);
        QStyle *style = bar.style();
        for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            QVERIFY(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, &bar).isEmpty());
        const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        // At value 0 the handle sits at the very start, so its top shows the inset that keeps it
        // clear of the box's rounded end.
        QCOMPARE(slider.top(), ScrollBarStyle::endInset);
        QVERIFY(slider.height() >= ScrollBarStyle::sliderMin && slider.height() < 60);

        QImage picture(bar.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        // Rendered over transparent pixels without the widget's window background, so what has
        // colour in the picture was painted by the style.
        bar.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // The handle starts at the inset and is under 60 high, so y = 200 is well inside the bare
        // track.
        QCOMPARE(picture.pixelColor(bar.width() / 2, 200).alpha(), 0); // the track: nothing
        const QColor handle = picture.pixelColor(bar.width() / 2, slider.center().y());
        const QColor text = ThemeColorsX::themeColors().text;
        QVERIFY(handle.alpha() > 0);
        // The handle may be translucent, and converting a premultiplied pixel back loses
        // precision, hence a tolerance instead of equality.
        QVERIFY2(qAbs(handle.toRgb().red() - text.red()) < 24, qPrintable(handle.name(QColor::HexArgb)));
        // The theme is one shared instance that cleanup() does not reset, so the mode is put back
        // for later tests.
        CurrentTheme::instance().setMode(UiThemeMode::system, false);
    }

    // During a transfer the content reads in two colours: white over the fill, the theme's text
    // colour over the light track, where white could not be read.
    void transferTextReadsOnFillAndTrack()
    {
        CurrentTheme::instance().setMode(UiThemeMode::light, false);
        TransferBarWidget bar;
        bar.resize(446, TransferBarWidget::barHeight);
        bar.setLook(ImageAsset::upload, AppColors::blue);
        bar.setTexts(QStringLiteral("Uploading..."), QStringLiteral("50% complete"));
        bar.setProgress(true, 0.5);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QImage picture = bar.grab().toImage();
        // Measured on the picture and not on the widget, so the halfway point also holds when the
        // grab has a higher pixel ratio.
        const int fillEnd = int(picture.width() * 0.5);
        int darkestOnTrack = 255;
        int whiteOnFill = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // Two pixels on either side of the edge are skipped, because blending there
                // belongs to neither colour. With a picture 446 wide the fill ends at 223, so the
                // track counts from 226 and the fill up to 220.
                if (x > fillEnd + 2)
                    darkestOnTrack = std::min(darkestOnTrack, qGray(pixel.rgb()));
                else if (x < fillEnd - 2 && pixel == Qt::white)
                    ++whiteOnFill;
            }
        }
        const QColor text = ThemeColorsX::themeColors().buttonText;
        // Thin, smoothed strokes may never reach the full text colour, so the darkest track pixel
        // may be up to 24 grey levels lighter. White text on the track would leave no dark pixel
        // and fail.
        QVERIFY2(darkestOnTrack <= qGray(text.rgb()) + 24, qPrintable(QString::number(darkestOnTrack)));
        QVERIFY(whiteOnFill > 0);
        QVERIFY(picture.save(QDir(screenshotsDir()).filePath(QStringLiteral("transfer-bar-two-colours.png"))));
        CurrentTheme::instance().setMode(UiThemeMode::system, false);
    }
};

// Widgets need a QApplication, not just a core application. The test class is declared in a source
// file, so its generated meta-object code is included after it.
VANTLE_TEST_MAIN_WITH(QApplication, ControlsTest)
#include "controls.test.moc"
