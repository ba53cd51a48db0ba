#pragma once

#include "core/compare/file-comparison.model.h"

#include <QImage>
#include <QWidget>

class TextLabelWidget;

// Both pictures of a compared image side by side (this computer's on the left), each scaled to
// fit with its pixel size and its size in bytes under it. The pictures are decoded on a worker
// thread; the sizes show at once.
class ImageCompareWidget : public QWidget {
    Q_OBJECT
public:
    ImageCompareWidget(CompareSide local, CompareSide remote, QWidget *parent = nullptr);

    // What is written under the local and under the service's picture.
    QString localInfo() const;
    QString remoteInfo() const;
    // Every picture there is has been decoded (or found unreadable).
    bool isLoaded() const { return m_pending == 0; }

    // "640 × 480 px · 12 KB", or why there is no picture.
    static QString infoText(const CompareSide &side, bool isLocal);

    QSize sizeHint() const override { return QSize(720, 480); }

Q_SIGNALS:
    void loaded();

private:
    void showPicture(int side, QImage picture);

    QList<QWidget *> m_panes;
    QList<TextLabelWidget *> m_infos;
    int m_pending = 0;
};
