#include "app-window.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "test-environment.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/arrow-painter.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/logo.widget.h"
#include "ui/theme/spark-loader.widget.h"
#include "ui/theme/system-brightness.h"
#include "ui/theme/theme.service.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QWidget>

class ThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        ServiceRegistry::instance().clear();
        setSystemDark(false);
        m_dir = std::make_unique<QTemporaryDir>();
        m_preferences = std::make_unique<SharedPreferencesService>(m_dir->filePath("prefs.json"));
    }

    void cleanup()
    {
        ServiceRegistry::instance().clear();
        setSystemDark(false);
    }

    void switchThemeCyclesAndStoresTheChoice()
    {
        ThemeService theme(m_preferences.get());
        await(theme.init());
        QCOMPARE(toString(theme.themeMode()), QStringLiteral("ThemeModeCustom.auto"));

        const QList<std::pair<ThemeModeCustom, QString>> cycle {
            {ThemeModeCustom::light, "light"}, {ThemeModeCustom::dark, "dark"}, {ThemeModeCustom::automatic, "auto"}};
        for (const auto &[mode, stored] : cycle) {
            await(theme.switchTheme());
            QCOMPARE(toString(theme.themeMode()), toString(mode));
            QCOMPARE(
                await(m_preferences->getString(SharedPreferencesConstants::theme)), std::optional<QString>(stored));
            QCOMPARE(theme.isDarkMode(), mode == ThemeModeCustom::dark);
            QCOMPARE(CurrentTheme::instance().isDark(), mode == ThemeModeCustom::dark);
        }
    }

    // Whoever hears of a new mode reads the icon of that mode, not of the one before: dark to
    // automatic on a light system is the light system's icon, and so is every step of the cycle.
    void theIconIsCurrentWhenTheModeIsAnnounced()
    {
        ThemeService theme(m_preferences.get());
        await(theme.init());
        QStringList announced;
        connect(&theme, &ThemeService::themeModeChanged, this, [&] { announced << toString(theme.logoAsset()); });
        for (int step = 0; step < 3; ++step)
            await(theme.switchTheme());
        QCOMPARE(announced,
            (QStringList {toString(ImageAsset::lightTheme), toString(ImageAsset::darkTheme),
                toString(ImageAsset::autoDarkTheme)}));
    }

    void storedChoiceIsRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<ThemeModeCustom>("mode");
        QTest::addColumn<ImageAsset>("logo");
        QTest::newRow("light") << "light" << ThemeModeCustom::light << ImageAsset::lightTheme;
        QTest::newRow("dark") << "dark" << ThemeModeCustom::dark << ImageAsset::darkTheme;
        QTest::newRow("auto") << "auto" << ThemeModeCustom::automatic << ImageAsset::autoDarkTheme;
        QTest::newRow("unknown value") << "sepia" << ThemeModeCustom::automatic << ImageAsset::autoDarkTheme;
    }
    void storedChoiceIsRead()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeModeCustom, mode);
        QFETCH(ImageAsset, logo);
        await(m_preferences->saveData(SharedPreferencesConstants::theme, stored));
        ThemeService theme(m_preferences.get());
        await(theme.init());
        QCOMPARE(toString(theme.themeMode()), toString(mode));
        QCOMPARE(toString(theme.logoAsset()), toString(logo));
    }

    void automaticFollowsTheSystemAndSwapsTheLogo()
    {
        auto *theme = ServiceRegistry::instance().put(std::make_unique<ThemeService>(m_preferences.get()));
        await(theme->init());
        LogoWidget logo(34);
        QVERIFY(!logo.showsDarkLogo());

        setSystemDark(true);
        QVERIFY(theme->isDarkMode());
        QVERIFY(logo.showsDarkLogo());
        QCOMPARE(toString(theme->logoAsset()), QStringLiteral("ImageAsset.autoLightTheme"));
        QVERIFY(CurrentTheme::instance().isDark());

        setSystemDark(false);
        QVERIFY(!theme->isDarkMode());
        QVERIFY(!logo.showsDarkLogo());
    }

    void lightChoiceIgnoresTheSystem()
    {
        await(m_preferences->saveData(SharedPreferencesConstants::theme, QStringLiteral("light")));
        ThemeService theme(m_preferences.get());
        await(theme.init());
        setSystemDark(true);
        QVERIFY(!theme.isDarkMode());
        QVERIFY(!CurrentTheme::instance().isDark());
    }

    void disposingRestoresThePreviousBrightnessHandler()
    {
        int previousCalls = 0;
        SystemBrightness::instance().setHandler([&] { ++previousCalls; });
        {
            ThemeService theme(m_preferences.get());
            await(theme.init());
            setSystemDark(true);
            QCOMPARE(previousCalls, 1); // the service calls the handler it replaced first
            QVERIFY(theme.isDarkMode());
            theme.onClose();
        }
        setSystemDark(false);
        QCOMPARE(previousCalls, 2);
        SystemBrightness::instance().setHandler({});
    }

    void hoverShades_data()
    {
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QRgb>("shade"); // 0: none
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            const char *theme = b == Brightness::light ? "light" : "dark";
            QTest::addRow("green %s", theme) << QRgb(0xFF27AE60) << b << QRgb(0xFF1F8B4D);
            QTest::addRow("orange %s", theme) << QRgb(0xFFF2994A) << b << QRgb(0xFFC27A3B);
            QTest::addRow("blue %s", theme) << QRgb(0xFF3E87F8) << b << QRgb(0xFF326CC6);
            QTest::addRow("grey %s", theme) << QRgb(0xFF828282) << b << QRgb(0);
            QTest::addRow("translucent blue %s", theme) << QRgb(0x803E87F8) << b << QRgb(0);
        }
        QTest::newRow("white light") << QRgb(0xFFFFFFFF) << Brightness::light << QRgb(0xFFDFDFDF);
        QTest::newRow("white dark") << QRgb(0xFFFFFFFF) << Brightness::dark << QRgb(0);
        QTest::newRow("F2F2F2 light") << QRgb(0xFFF2F2F2) << Brightness::light << QRgb(0xFFDFDFDF);
        QTest::newRow("F2F2F2 dark") << QRgb(0xFFF2F2F2) << Brightness::dark << QRgb(0);
        QTest::newRow("333333 light") << QRgb(0xFF333333) << Brightness::light << QRgb(0);
        QTest::newRow("333333 dark") << QRgb(0xFF333333) << Brightness::dark << QRgb(0xFF3F3F3F);
    }
    void hoverShades()
    {
        QFETCH(QRgb, color);
        QFETCH(Brightness, brightness);
        QFETCH(QRgb, shade);
        const std::optional<QColor> hover = AppColors::hover(QColor::fromRgba(color), brightness);
        QCOMPARE(hover.has_value(), shade != 0);
        if (hover)
            QCOMPARE(hover->rgba(), shade);
    }

    void hoverNeedsAWindowAndReadsItsTheme()
    {
        QCOMPARE(AppColors::hover(Qt::white, static_cast<const QWidget *>(nullptr)), std::nullopt);
        QWidget window;
        CurrentTheme::instance().setMode(UiThemeMode::light, false);
        QCOMPARE(AppColors::hover(Qt::white, &window)->rgba(), QRgb(0xFFDFDFDF));
        CurrentTheme::instance().setMode(UiThemeMode::dark, false);
        QCOMPARE(AppColors::hover(Qt::white, &window), std::nullopt);
        CurrentTheme::instance().setMode(UiThemeMode::system, false);
    }

    void themeChangeBlendsTheColours()
    {
        const ThemeColorsExtension &light = ThemeHelper::lightTheme().colors;
        const ThemeColorsExtension &dark = ThemeHelper::darkTheme().colors;
        QCOMPARE(light.lerp(&dark, 0), light);
        QCOMPARE(light.lerp(&dark, 1), dark);
        QCOMPARE(light.lerp(nullptr, 0.5), light);
        // white → 0xFF222222 halfway
        QCOMPARE(light.lerp(&dark, 0.5).bg.rgba(), QRgb(0xFF919191));
        QCOMPARE(light.popupBack.rgba(), QRgb(0xB3181818));
        // The veil behind dialogs darkens the dark window too: white at half washed it out, and
        // the white texts under it with it.
        for (const ThemeColorsExtension *colors : {&light, &dark}) {
            const double a = colors->popupBack.alphaF();
            const double veiled = colors->popupBack.lightnessF() * a + colors->bg.lightnessF() * (1 - a);
            QVERIFY(veiled <= colors->bg.lightnessF());
        }
        QCOMPARE(dark.toastBorder.rgba(), QRgb(0x17FFFFFF));

        CurrentTheme::instance().setMode(UiThemeMode::light, false);
        CurrentTheme::instance().setMode(UiThemeMode::dark, true);
        // Halfway through, held there: counting frames would depend on how often a loaded
        // machine lets the animation tick.
        auto *animation = CurrentTheme::instance().findChild<QVariantAnimation *>();
        QVERIFY(animation && animation->state() == QAbstractAnimation::Running);
        QSignalSpy changes(&CurrentTheme::instance(), &CurrentTheme::changed);
        animation->pause();
        animation->setCurrentTime(animation->duration() / 2);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(CurrentTheme::instance().colors(), light.lerp(&dark, 0.5));
        animation->resume();
        QTRY_COMPARE(CurrentTheme::instance().colors(), dark);
        CurrentTheme::instance().setMode(UiThemeMode::system, false);
    }

    void arrowOutlinePointerAtTop()
    {
        using S = ArrowPainter::Step;
        const ArrowPainter painter(Qt::white, Qt::gray, 100.0, false);
        QCOMPARE(painter.outlineSteps(QSizeF(199, 60)),
            (QList<S> {{S::move, {{0, 14}}}, {S::quad, {{0, 8}, {6, 8}}}, {S::line, {{93, 8}}},
                {S::cubic, {{94, 8}, {97.5, 2}, {100, 2}}}, {S::cubic, {{102.5, 2}, {106, 8}, {107, 8}}},
                {S::line, {{193, 8}}}, {S::quad, {{199, 8}, {199, 14}}}, {S::line, {{199, 54}}},
                {S::quad, {{199, 60}, {193, 60}}}, {S::line, {{6, 60}}}, {S::quad, {{0, 60}, {0, 54}}}}));
    }

    void arrowOutlinePointerAtBottom()
    {
        using S = ArrowPainter::Step;
        const ArrowPainter painter(Qt::white, Qt::gray, 50.0, true);
        // e = 40, the tip at 46
        QCOMPARE(painter.outlineSteps(QSizeF(120, 48)),
            (QList<S> {{S::move, {{0, 6}}}, {S::quad, {{0, 0}, {6, 0}}}, {S::line, {{114, 0}}},
                {S::quad, {{120, 0}, {120, 6}}}, {S::line, {{120, 34}}}, {S::quad, {{120, 40}, {114, 40}}},
                {S::line, {{57, 40}}}, {S::cubic, {{56, 40}, {52.5, 46}, {50, 46}}},
                {S::cubic, {{47.5, 46}, {44, 40}, {43, 40}}}, {S::line, {{6, 40}}}, {S::quad, {{0, 40}, {0, 34}}}}));
    }

    void arrowPointerIsClampedOrCentred_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<std::optional<double>>("given");
        QTest::addColumn<double>("centre");
        QTest::newRow("5 on 199 is drawn at 13") << 199.0 << std::optional<double>(5) << 13.0;
        QTest::newRow("198 on 199 is drawn at 186") << 199.0 << std::optional<double>(198) << 186.0;
        QTest::newRow("inside stays") << 199.0 << std::optional<double>(40) << 40.0;
        QTest::newRow("none is centred") << 199.0 << std::optional<double>() << 99.5;
    }
    void arrowPointerIsClampedOrCentred()
    {
        QFETCH(double, width);
        QFETCH(std::optional<double>, given);
        QFETCH(double, centre);
        QCOMPARE(ArrowPainter::pointerCentre(width, given), centre);
        // The tip of the drawn outline sits at the same x.
        const auto steps = ArrowPainter(Qt::white, Qt::gray, given, false).outlineSteps(QSizeF(width, 50));
        QCOMPARE(steps[3].points.last(), QPointF(centre, 2));
        QVERIFY(
            ArrowPainter(Qt::white, Qt::gray, given, false).outline(QSizeF(width, 50)).contains(QPointF(centre, 4)));
    }

    void sparkLoaderSweepsABrightBandDownTheBolt_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QRgb>("boltMiddle"); // the bolt at design point (30, 17)
        QTest::newRow("start: the band is above the bolt") << 0.0 << QRgb(0xFF00BA4F);
        QTest::newRow("halfway: the band's white core is on the middle") << 0.5 << QRgb(0xFFFFFFFF);
        QTest::newRow("end: the band has left below") << 1.0 << QRgb(0xFF00BA4F);
    }
    void sparkLoaderSweepsABrightBandDownTheBolt()
    {
        QFETCH(double, t);
        QFETCH(QRgb, boltMiddle);
        QImage frame(43 * 4, 34 * 4, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        SparkLoader::paintFrame(painter, frame.size(), t, QColor::fromRgba(0xFF1D1D1D));
        painter.end();
        QCOMPARE(frame.pixel(30 * 4, 17 * 4), boltMiddle);
        QCOMPARE(frame.pixel(8 * 4, 10 * 4), QRgb(0xFF1D1D1D)); // the letter
        QCOMPARE(qAlpha(frame.pixel(2, 2)), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SharedPreferencesService> m_preferences;
};

VANTLE_TEST_MAIN_WITH(QApplication, ThemeTest)
#include "theme.test.moc"
