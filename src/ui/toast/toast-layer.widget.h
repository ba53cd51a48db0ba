#pragma once

#include "ui/toast/toast.widget.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

// The layer above every screen and dialog where toasts appear: bottom centre, 24 from
// the window's left, right and bottom edges; several toasts stack upwards, the newest
// at the bottom. The stack never covers a widget marked with keepClear (the big bottom
// buttons, an open dialog's card): it rises above it; where it cannot (a tall dialog), only
// the newest toasts that fit below it show, the others waiting for room. Only a toast that
// fits nowhere below goes to the top.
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

    // Toasts stay off this widget while it is shown (an action the user may be reaching for).
    static void keepClear(QWidget *widget);

    // Shorter times for tests and the gallery; defaults 3000 ms and 300 ms.
    void setTimings(int displayMs, int animationMs);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    // Where the stack of this height may end, clear of every shown keepClear widget; none when
    // it has no room.
    std::optional<int> clearBottom(int stackHeight) const;

    QPointer<QWidget> m_content;
    QList<QPointer<ToastWidget>> m_toasts;
    int m_displayMs = 3000;
    int m_animationMs = 300;
};
