#include "accessibility-check.h"
#include "app-window.h"
#include "contrast-check.h"
#include "core/registry/service-registry.h"
#include "gallery-pieces.h"
#include "test-environment.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/theme/current-theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>

// Photographs every gallery piece in both themes into build/screenshots/, so a person
// can look at them; checks that each piece drew something, that its controls can be announced
// and that its texts read on their backgrounds (the colour swatches aside, which show colours).
class GalleryScreenshotsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        installGalleryServices();
        m_folder = screenshotsDir();
        QVERIFY(QDir().mkpath(m_folder));
    }

    void cleanupTestCase()
    {
        CurrentTheme::instance().setMode(UiThemeMode::system, false);
        ServiceRegistry::instance().clear();
    }

    void piece_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("dark");
        const QList<GalleryPiece> pieces = galleryPieces();
        for (bool dark : {false, true})
            for (int i = 0; i < pieces.size(); ++i)
                QTest::addRow("%s-%s", qPrintable(pieces[i].name), dark ? "dark" : "light") << i << dark;
    }
    void piece()
    {
        QFETCH(int, index);
        QFETCH(bool, dark);
        const GalleryPiece piece = galleryPieces().at(index);
        CurrentTheme::instance().setMode(dark ? UiThemeMode::dark : UiThemeMode::light, false);
        {
            GalleryHost host(piece.build());
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            if (piece.activate)
                piece.activate(host);
            untilAnimationsEnd(&host);
            const QStringList unannounced = unannouncedControls(&host);
            QVERIFY2(unannounced.isEmpty(), qPrintable(unannounced.join(QStringLiteral("; "))));
            if (piece.name != QLatin1String("colour-roles")) {
                const QStringList unreadable = lowContrastTexts(&host);
                QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
            }
            const QImage shot = host.grab().toImage();
            const QString file
                = QDir(m_folder).filePath(QStringLiteral("gallery-%1-%2.png").arg(piece.name, dark ? "dark" : "light"));
            QVERIFY(shot.save(file));
            QCOMPARE(shot.size(), QSize(GalleryHost::stageWidth, GalleryHost::stageHeight) * host.devicePixelRatio());
            DropdownOverlayWidget::closeOpenMenu();
        }
        // Dialogs closed with the host hand their (empty) results over on the next turns.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private:
    QString m_folder;
};

VANTLE_TEST_MAIN_WITH(QApplication, GalleryScreenshotsTest)
#include "gallery-screenshots.test.moc"
