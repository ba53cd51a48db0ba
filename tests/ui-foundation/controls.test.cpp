#include "arrow-container/arrow-container.widget.h"
#include "button/button.widget.h"
#include "dropdown-overlay/dropdown-overlay.widget.h"
#include "hover-builder/hover-builder.widget.h"
#include "icon/icon.widget.h"
#include "my-checkbox/my-checkbox.widget.h"
#include "my-ink-well/my-ink-well.widget.h"
#include "my-tooltip/my-tooltip.controller.h"
#include "my-tooltip/my-tooltip.widget.h"
#include "popup-wrapper/popup-with-header.widget.h"
#include "popup-wrapper/popup-wrapper.controller.h"
#include "popup-wrapper/popup-wrapper.widget.h"
#include "registry/service-registry.h"
#include "test-environment.h"
#include "text/text-label.widget.h"
#include "theme/current-theme.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

Q_DECLARE_METATYPE(QList<DropdownMenuItemModel>)

namespace {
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
    QWidget window;
    Stage()
    {
        window.resize(446, 599);
        window.show();
    }
    template <typename W> W *place(W *widget, QPoint at)
    {
        widget->setParent(&window);
        widget->move(at);
        widget->adjustSize();
        widget->show();
        return widget;
    }
};

void hover(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent enter(centre, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &enter);
}

void unhover(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

void nextTurn()
{
    QCoreApplication::processEvents();
}
} // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { ServiceRegistry::instance().clear(); }
    void cleanup()
    {
        DropdownOverlayWidget::closeOpenMenu();
        ServiceRegistry::instance().clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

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
        QTest::newRow("centred under the anchor")
            << QRectF(200, 50, 24, 24) << window << entries(2) << 105.0 << 82.0 << false << 107.0;
        QTest::newRow("near the right edge ends 16 before it")
            << QRectF(400, 50, 24, 24) << window << entries(2) << 216.0 << 82.0 << false << 196.0;
        QTest::newRow("near the left edge starts at 16")
            << QRectF(0, 50, 20, 20) << window << entries(2) << 16.0 << 78.0 << false << -6.0;
        QTest::newRow("does not fit below: opens above")
            << QRectF(200, 540, 24, 24) << window << entries(2, 1) << 105.0 << 459.0 << true << 107.0;
        QTest::newRow("estimate capped at 400, fits below")
            << QRectF(200, 100, 24, 24) << window << entries(10) << 105.0 << 132.0 << false << 107.0;
        QTest::newRow("estimate capped at 400, opens above")
            << QRectF(200, 200, 24, 24) << window << entries(10) << 105.0 << -168.0 << true << 107.0;
        QTest::newRow("no entries") << QRectF(200, 575, 24, 10) << window << entries(0) << 105.0 << 607.0 << true
                                    << 107.0;
    }
    void dropdownPlacement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, window);
        QFETCH(QList<DropdownMenuItemModel>, items);
        const DropdownPlacement placement
            = DropdownOverlayWidget::place(anchor, window, 214, DropdownOverlayWidget::estimateHeight(items));
        QTEST(placement.left, "left");
        QTEST(placement.top, "top");
        QTEST(placement.above, "above");
        QTEST(placement.arrowX, "arrowX");
    }

    void openMenuIsPlacedAndPointsAtItsAnchor()
    {
        Stage stage;
        auto *anchor = stage.place(new DropdownOverlayWidget(new QLabel("⋯"), entries(2), 214), QPoint(400, 50));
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
        nextTurn();
        QVERIFY2(a->isOpen(), "the press that opened the menu must not close it");

        QTest::mouseClick(a, Qt::LeftButton);
        QVERIFY(!openA && !DropdownOverlayWidget::openMenu());
        QCOMPARE(toggledA, 2);
        nextTurn();
        QVERIFY(!DropdownOverlayWidget::openMenu());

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

    void clickingAnEntryClosesTheMenuThenRunsItsAction()
    {
        Stage stage;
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
        QWidget *entry = DropdownOverlayWidget::openMenu()->findChild<QWidget *>(QStringLiteral("Open in Browser"));
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(!ranWhileOpen);
        QVERIFY(!DropdownOverlayWidget::openMenu());
    }

    void tooltipPlacement_data()
    {
        QTest::addColumn<QRectF>("icon");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<bool>("above");
        QTest::newRow("centred under the icon") << QRectF(200, 100, 16, 16) << 108.5 << 124.0 << false;
        QTest::newRow("near the left edge starts at 16") << QRectF(100, 100, 16, 16) << 16.0 << 124.0 << false;
        QTest::newRow("near the right edge ends 16 before it") << QRectF(420, 100, 16, 16) << 231.0 << 124.0 << false;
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

    void tooltipStaysWhileThePointerMovesIntoIt()
    {
        Stage stage;
        QString tapped;
        auto *icon = stage.place(
            new MyTooltipWidget(ImageAsset::error, "Plan expired. <a href=\"https://example.test/renew\">Renew</a>"),
            QPoint(200, 100));
        icon->setOnLinkTap([&](const QString &link) { tapped = link; });

        hover(icon);
        QPointer<QWidget> tooltip = icon->shownTooltip();
        QVERIFY(tooltip && tooltip->isVisible());
        QCOMPARE(tooltip->parentWidget(), &stage.window);

        unhover(icon);
        QTest::qWait(30);
        hover(tooltip);
        QTest::qWait(200);
        QVERIFY2(tooltip && icon->shownTooltip() == tooltip, "the pointer is inside the tooltip");

        auto *label = tooltip->findChild<QLabel *>();
        Q_EMIT label->linkActivated(QStringLiteral("https://example.test/renew"));
        QCOMPARE(tapped, QStringLiteral("https://example.test/renew"));

        unhover(tooltip);
        QTest::qWait(30);
        QVERIFY(icon->shownTooltip());
        QTRY_VERIFY(!icon->shownTooltip());
    }

    void tooltipCloses100msAfterThePointerLeavesTheIcon()
    {
        Stage stage;
        auto *first = stage.place(new MyTooltipWidget(ImageAsset::error, "First"), QPoint(100, 100));
        auto *second = stage.place(new MyTooltipWidget(ImageAsset::upload, "Second"), QPoint(300, 100));
        hover(first);
        QVERIFY(first->shownTooltip());
        unhover(first);
        hover(second);
        QVERIFY2(!first->shownTooltip() && second->shownTooltip(), "one tooltip at a time");
        QTest::qWait(200);
        QVERIFY2(second->shownTooltip(), "the first icon's pending close must not remove the second tooltip");
        unhover(second);
        QTest::qWait(40);
        QVERIFY(second->shownTooltip());
        QTRY_VERIFY(!second->shownTooltip());
    }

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

        box->setClickable(true, [&](bool now) { reported << now << value.value(); });
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(reported, (QList<bool> {true, true, false, false}));
        value = true;
        QVERIFY(box->isChecked());
        box->setHalo(true);
        QCOMPARE(box->size(), QSize(32, 32));
    }

    void iconTurnsAndTints()
    {
        IconWidget icon(ImageAsset::dropdown); // 9 × 6
        QCOMPARE(icon.sizeHint(), QSize(9, 6));
        icon.setQuarterTurns(1);
        QCOMPARE(icon.sizeHint(), QSize(6, 9));
        icon.setIconSize(18, std::nullopt);
        QCOMPARE(icon.sizeHint(), QSize(12, 18));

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
        ink->setOnTap({});
        QCOMPARE(ink->cursor().shape(), Qt::ArrowCursor);

        auto *builder = stage.place(
            new HoverBuilderWidget([](bool hovered) { return new QLabel(hovered ? "hovered" : "resting"); }),
            QPoint(10, 60));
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

    void dialogFrameAnimatesAndReleasesItsController()
    {
        QString tag;
        {
            PopupWrapperWidget frame(new QLabel("content"));
            tag = frame.controllerTag();
            PopupWrapperController *controller = frame.controller();
            QVERIFY(controller);
            QVERIFY(controller->isRunning());
            QVERIFY(controller->scale() < 0.95);
            QTRY_VERIFY(!controller->isRunning());
            QCOMPARE(controller->scale(), 1.0);
            QCOMPARE(controller->opacity(), 1.0);

            PopupWrapperWidget second(new QLabel("another"));
            QVERIFY(second.controllerTag() != tag);
        }
        QVERIFY(!ServiceRegistry::instance().isRegistered<PopupWrapperController>(tag));
    }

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

        const QColor opening = frame.grab().toImage().pixelColor(centre);
        QCOMPARE(frame.contentOpacity(), 0.0);
        QCOMPARE(opening.alpha(), 255);
        QCOMPARE(opening.rgba(), ThemeColorsX::themeColors().bg.rgba());

        QTRY_VERIFY(!frame.controller()->isRunning());
        QCOMPARE(frame.contentOpacity(), 1.0);
        QCOMPARE(frame.grab().toImage().pixelColor(centre), QColor(Qt::red));
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, ControlsTest)
#include "controls.test.moc"
