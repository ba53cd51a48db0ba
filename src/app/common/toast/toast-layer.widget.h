#pragma once

#include "toast/toast.widget.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// The layer above every screen and dialog where toasts appear: bottom centre, 24 from
// the window's left, right and bottom edges; several toasts stack upwards, the newest
// at the bottom.
class ToastLayerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 24;
    static constexpr int spacing = 8;

    explicit ToastLayerWidget(QWidget *content = nullptr, QWidget *parent = nullptr);
    ~ToastLayerWidget() override;

    // The newest live layer (the window's), if any.
    static ToastLayerWidget *current();

    void setContent(QWidget *content);
    ToastWidget *showToast(const QString &message, ToastWidget::Kind kind);
    QList<ToastWidget *> toasts() const;

    // Shorter times for tests and the gallery; defaults 3000 ms and 300 ms.
    void setTimings(int displayMs, int animationMs);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QPointer<QWidget> m_content;
    QList<QPointer<ToastWidget>> m_toasts;
    int m_displayMs = 3000;
    int m_animationMs = 300;
};
