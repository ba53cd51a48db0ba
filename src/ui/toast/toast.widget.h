#pragma once

#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class TextLabelWidget;

// One toast: slides up and fades in, stays for the display time (paused while the
// pointer is over it, and restarted in full when the pointer leaves), and slides away
// on its own or at once when clicked. Tab reaches it; while it has keyboard focus it stays,
// Escape or Space dismisses it, and Enter follows its link ("contact us") or dismisses it.
class ToastWidget : public QWidget {
    Q_OBJECT
public:
    enum class Kind { success, error, genericError };

    ToastWidget(const QString &message, Kind kind, int displayMs, int animationMs, QWidget *parent = nullptr);

    static QString genericErrorText();

    Kind kind() const { return m_kind; }
    QString text() const;
    bool isHovered() const { return m_hovered; }
    bool isDismissing() const { return m_dismissing; }
    bool timerActive() const { return m_timer.isActive(); }
    // What is left of the display time while it runs; -1 while paused or dismissing.
    int remainingDisplayMs() const { return m_timer.remainingTime(); }
    TextLabelWidget *label() const { return m_label; }
    // 0 … 1: how far the entry animation has run.
    double shown() const { return m_shown; }

    void dismiss();

Q_SIGNALS:
    void geometryNeeded();
    void dismissed();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Hover and keyboard focus both hold the toast; losing the last of them restarts the full time.
    void holdChanged();

    Kind m_kind;
    TextLabelWidget *m_label;
    QGraphicsOpacityEffect *m_opacity;
    QVariantAnimation *m_animation;
    QTimer m_timer;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    int m_animationMs = 0;
    bool m_dismissing = false;
    bool m_announced = false;
    double m_shown = 0;
};
