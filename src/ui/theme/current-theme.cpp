/*
 * Keeps the one theme state of the process and tells views when its colours move. A chosen mode
 * and a change of the system's brightness both end in apply(), which settles the target brightness
 * and then either blends towards its colours or takes them at once. Views registered through
 * follow() redraw on each changed(), so several times during a blend.
 */
#include "ui/theme/current-theme.h"

#include "ui/theme/app-fonts.h"
#include "ui/theme/system-brightness.h"

#include <QApplication>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWidget>

CurrentTheme &CurrentTheme::instance()
{
    // Never deleted, so it outlasts widgets destroyed late at exit.
    static CurrentTheme *theme = new CurrentTheme();
    return *theme;
}

CurrentTheme::CurrentTheme()
{
    AppFonts::ensureLoaded();
    m_brightness = SystemBrightness::instance().current();
    m_colors = data().colors;
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(200);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_colors = m_from.lerp(&data().colors, value.toDouble());
        Q_EMIT changed();
    });
    connect(&SystemBrightness::instance(), &SystemBrightness::changed, this, [this] {
        if (m_mode == UiThemeMode::system)
            apply(true);
    });
}

void CurrentTheme::setMode(UiThemeMode mode, bool animate)
{
    m_mode = mode;
    apply(animate);
}

void CurrentTheme::apply(bool animate)
{
    const Brightness target = m_mode == UiThemeMode::light ? Brightness::light
        : m_mode == UiThemeMode::dark                      ? Brightness::dark
                                                           : SystemBrightness::instance().current();
    const bool brightnessChanged = target != m_brightness;
    // Must precede the uses of data() below and in the animation, because data() picks the theme
    // by this field.
    m_brightness = target;
    m_animation->stop();
    applyToSystemTooltips(data().colors);
    if (animate && !(m_colors == data().colors)) {
        // Starts from the colours on screen, so a switch in the middle of a blend does not jump.
        m_from = m_colors;
        m_animation->start();
    } else {
        m_colors = data().colors;
        Q_EMIT changed();
    }
    // The local bool hides the signal of the same name, hence the this-> in the emit.
    if (brightnessChanged)
        Q_EMIT this->brightnessChanged(target);
}

void CurrentTheme::applyToSystemTooltips(const ThemeColorsExtension &colors)
{
    // Plain tooltips (menu entries) use the same colours as our own.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, colors.tooltip);
    palette.setColor(QPalette::ToolTipText, colors.tooltipTextColor);
    QToolTip::setPalette(palette);
}

void CurrentTheme::follow(QWidget *widget, std::function<void()> update)
{
    // The theme may have been set before the widget was made (the stored choice is applied at
    // start-up, before the window's content exists): the colours now in force apply at once.
    update();
    // With the widget as context, Qt drops the connection when the widget is destroyed.
    connect(&instance(), &CurrentTheme::changed, widget, std::move(update));
}
