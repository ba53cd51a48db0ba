/*
 * Builds a window with a piece chooser and two theme buttons above a slot that holds one live
 * stage. Choosing a piece destroys the current stage, builds a new one and, after a short delay,
 * runs the piece's optional activation. The theme buttons act on the shared theme object and leave
 * the stage in place.
 */
#include "gallery-pieces.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/scroll-bar.style.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// ./dev gallery: pick a piece and a theme; the stage below is the app's own window size.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScrollBarStyle::install();
    installGalleryServices();
    const QList<GalleryPiece> pieces = galleryPieces();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vantle Sync — controls gallery"));
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QHBoxLayout;
    auto *chooser = new QComboBox;
    for (const GalleryPiece &piece : pieces)
        chooser->addItem(piece.name);
    auto *light = new QPushButton(QStringLiteral("Light"));
    auto *dark = new QPushButton(QStringLiteral("Dark"));
    bar->addWidget(chooser, 1);
    bar->addWidget(light);
    bar->addWidget(dark);
    layout->addLayout(bar);
    auto *stageSlot = new QHBoxLayout;
    layout->addLayout(stageSlot);

    QPointer<GalleryHost> stage;
    auto showPiece = [&](int index) {
        // Deleting first keeps a single stage in the slot; on the first call the pointer is null
        // and the delete does nothing.
        delete stage.data();
        stage = new GalleryHost(pieces[index].build());
        stageSlot->addWidget(stage);
        stage->show();
        // With the stage as context, replacing it within the 50 ms drops the pending activation.
        // The index is copied because the parameter is gone when the timer fires.
        if (pieces[index].activate)
            QTimer::singleShot(50, stage, [&, index] {
                if (stage)
                    pieces[index].activate(*stage);
            });
    };
    // Connected after the names are added, since the first addItem moves the index from -1 to 0
    // and would already build a stage.
    QObject::connect(chooser, &QComboBox::currentIndexChanged, &window, showPiece);
    QObject::connect(
        light, &QPushButton::clicked, &window, [] { CurrentTheme::instance().setMode(UiThemeMode::light); });
    QObject::connect(dark, &QPushButton::clicked, &window, [] { CurrentTheme::instance().setMode(UiThemeMode::dark); });
    showPiece(0);
    window.show();
    return app.exec();
}
