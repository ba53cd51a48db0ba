/*
 * Builds the window that UI tests work on, waits for its animations, switches its theme and saves
 * pictures of it. The waiting helpers come in two kinds: a coroutine that follows the frame of one
 * dialog, and a blocking wait that polls the window and the shared theme. Taking pictures ties the
 * rest together: it checks accessibility, then for each theme switches, waits, measures contrast
 * and grabs the widget. Theme changes go through the theme service if one is registered, otherwise
 * straight to the shared theme object.
 */
#include "app-window.h"

#include "accessibility-check.h"
#include "contrast-check.h"
#include "core/feedback/navigation.service.h"
#include "core/registry/service-registry.h"
#include "settle.h"
#include "test-environment.h"
#include "ui/controls/popup-wrapper/overlay-animated-wrapper.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/scroll-bar.style.h"
#include "ui/theme/theme.service.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QTest>
#include <qcoro/qcorosignal.h>

AppWindow::AppWindow(QSize size)
{
    ScrollBarStyle::install();
    root = new NavigationStackWidget(
        QString::fromLatin1(NavigatorIds::root), [](const QString &) { return new QWidget; }, QStringLiteral("/"));
    layer.setContent(root);
    layer.resize(size);
    layer.show();
}

QCoro::Task<void> untilOpen(QWidget *window)
{
    const QList<PopupRouteWidget *> routes = window->findChildren<PopupRouteWidget *>();
    // Without a route the frame is null and the coroutine ends at once.
    PopupWrapperController *frame = routes.isEmpty() ? nullptr : routes.last()->frame()->controller();
    // The state is tested before each wait, because a frame already at rest would send no further
    // signal to wake the coroutine.
    while (frame && frame->isRunning())
        co_await qCoro(frame, &BaseAnimatedPopupController::finished);
}

namespace {

bool endsAndRuns(const QAbstractAnimation *animation)
{
    // A negative loop count means an animation that repeats for ever; counting it would make every
    // wait run into its timeout.
    return animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0;
}

bool anyAnimationRuns(QWidget *window)
{
    QList<QAbstractAnimation *> animations = window->findChildren<QAbstractAnimation *>();
    // The theme's animations hang below the shared theme object, not below the window, so the
    // search above does not find them.
    animations += CurrentTheme::instance().findChildren<QAbstractAnimation *>();
    if (std::any_of(animations.cbegin(), animations.cend(), endsAndRuns))
        return true;
    // Dialog frames and tooltips keep their animation in a controller of the registry.
    for (const PopupWrapperWidget *frame : window->findChildren<PopupWrapperWidget *>())
        if (frame->controller() && frame->controller()->isRunning())
            return true;
    // A frame without a controller counts as at rest.
    for (const OverlayAnimatedWrapperWidget *frame : window->findChildren<OverlayAnimatedWrapperWidget *>())
        if (frame->controller() && frame->controller()->isRunning())
            return true;
    return false;
}

} // namespace

void untilAnimationsEnd(QWidget *window)
{
    // Lets queued events run first, since they may start an animation that the first poll would
    // otherwise miss.
    QCoreApplication::processEvents();
    QVERIFY2(
        QTest::qWaitFor([window] { return !anyAnimationRuns(window); }, 10000), "an animation still runs after 10 s");
    // Handles what the last animation steps have queued before the caller looks at the window.
    QCoreApplication::processEvents();
}

void switchThemeTo(bool dark)
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    if (!registry.isRegistered<ThemeService>()) {
        CurrentTheme::instance().setMode(dark ? UiThemeMode::dark : UiThemeMode::light, false);
        return;
    }
    switchThemeModeTo(dark ? ThemeModeCustom::dark : ThemeModeCustom::light);
}

// Going from dark to light takes two presses, by way of automatic; a mode that already shows takes
// none.
void switchThemeModeTo(ThemeModeCustom mode)
{
    ThemeService *theme = Registry::find<ThemeService>();
    // automatic → light → dark → automatic: at most three presses of the switch.
    for (int press = 0; press < 3 && theme->themeMode() != mode; ++press)
        settle(theme->switchTheme());
}

void saveInBothThemes(QWidget *widget, const QString &name)
{
    // Read before the first picture, because taking pictures changes the mode. It stays empty
    // without a theme service, and then nothing is restored at the end.
    const std::optional<ThemeModeCustom> appMode = ServiceRegistry::instance().isRegistered<ThemeService>()
        ? std::optional(Registry::find<ThemeService>()->themeMode())
        : std::nullopt;
    // Collects the findings of both themes and is judged only after both files are written, so a
    // contrast failure still leaves the pictures to look at.
    QStringList unreadable;
    const auto shoot = [widget, &unreadable](UiThemeMode mode, const QString &file) {
        switchThemeTo(mode == UiThemeMode::dark);
        untilAnimationsEnd(widget->window());
        // The background is taken after the switch and the wait, so it belongs to the theme being
        // pictured. The changed palette stays on the widget afterwards.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, CurrentTheme::instance().colors().bg);
        widget->setPalette(palette);
        QCoreApplication::processEvents();
        for (const QString &text : lowContrastTexts(widget))
            unreadable << file + QStringLiteral(": ") + text;
        return widget->grab().save(QDir(screenshotsDir()).filePath(file));
    };
    // Every picture is also a look at what a screen reader can announce.
    const QStringList unannounced = unannouncedControls(widget);
    // A failure here returns before any picture is saved.
    QVERIFY2(unannounced.isEmpty(), qPrintable(name + QStringLiteral(": ") + unannounced.join(QStringLiteral("; "))));
    // Dark comes first so that light is the theme left on when there is no app mode to restore.
    QVERIFY(shoot(UiThemeMode::dark, name + QStringLiteral("-dark.png")));
    QVERIFY(shoot(UiThemeMode::light, name + QStringLiteral(".png")));
    QVERIFY2(unreadable.isEmpty(), qPrintable(name + QStringLiteral(": ") + unreadable.join(QStringLiteral("; "))));
    // The app's own choice stays as the test left it.
    if (appMode)
        switchThemeModeTo(*appMode);
}

void setSystemDark(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    QApplication::setPalette(palette);
    // Delivers the events the new palette has posted, so a caller can check right away what
    // follows the system colours.
    QCoreApplication::processEvents();
}
