#pragma once

#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/theme/image-asset.h"

#include <QColor>
#include <QString>

class IconWidget;
class QVariantAnimation;
class TextLabelWidget;

// A bar as wide as the window that doubles as a progress bar: a track in the theme's progress
// colour with a fill in the bar's colour as wide as the progress (moving over 300 ms while on
// screen), and in front a circled white icon, a title and a subtitle: white over the fill, in
// the theme's text colour over the track. Not transferring, the bar is its colour all over. It takes clicks only when a
// subclass makes it tappable.
class TransferBarWidget : public TappableWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 78;

    explicit TransferBarWidget(QWidget *parent = nullptr);

    void setLook(ImageAsset icon, const QColor &color);
    void setTexts(const QString &title, const QString &subtitle);
    // The first state after building, or any while hidden, shows at once; later ones move.
    void setProgress(bool transferring, double fraction);

    bool isTransferring() const { return m_transferring; }
    QColor color() const { return m_color; }
    QString title() const;
    QString subtitle() const;
    // The fill's width as a fraction of the bar, as drawn now.
    double shownFraction() const { return m_shownFraction; }

protected:
    void tap() override { }
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_color;
    bool m_transferring = false;
    bool m_hasProgress = false;
    double m_shownFraction = 0;
    QVariantAnimation *m_fill;
    IconWidget *m_icon;
    TextLabelWidget *m_title;
    TextLabelWidget *m_subtitle;
    // Repaints, in the text colour, what of the content stands on the track.
    QWidget *m_trackInk = nullptr;
};
