#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class NavigationStackWidget;
class ToastLayerWidget;

// A window-sized stage like the app's own: the toast layer over the root navigation
// stack, whose first route shows one gallery piece.
class GalleryHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int stageWidth = 446;
    static constexpr int stageHeight = 599;

    explicit GalleryHost(QWidget *piece, QWidget *parent = nullptr);
    ToastLayerWidget *toastLayer() const { return m_toasts; }
    NavigationStackWidget *rootStack() const { return m_root; }

private:
    ToastLayerWidget *m_toasts;
    NavigationStackWidget *m_root;
};

struct GalleryPiece {
    QString name;
    std::function<QWidget *()> build;
    // Runs once the host is shown: opens the menu, tooltip, dialog or toasts the piece is about.
    std::function<void(GalleryHost &)> activate;
};

QList<GalleryPiece> galleryPieces();

// Registers the window versions of the feedback services (once).
void installGalleryServices();

// A press and release at the widget's centre, as a pointer would deliver them.
void galleryClick(QWidget *widget);
void galleryHover(QWidget *widget);
