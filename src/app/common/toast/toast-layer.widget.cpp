/*
 * Stacks toasts over a content widget and keeps a list of live layers, so that callers can reach
 * the newest one without holding a pointer to it. A toast reports each animation step through
 * geometryNeeded, which leads back to arrange(), and arrange() recomputes every position from the
 * bottom up. A toast stays in m_toasts until its dismissed signal takes it out.
 */
#include "toast/toast-layer.widget.h"

namespace {
// Holds raw pointers: the constructor adds the layer and the destructor removes it, so no entry
// outlives its layer.
QList<ToastLayerWidget *> &liveLayers()
{
    static QList<ToastLayerWidget *> layers;
    return layers;
}
} // namespace

ToastLayerWidget::ToastLayerWidget(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    liveLayers().append(this);
    if (content)
        setContent(content);
}

ToastLayerWidget::~ToastLayerWidget()
{
    liveLayers().removeAll(this);
}

ToastLayerWidget *ToastLayerWidget::current()
{
    return liveLayers().isEmpty() ? nullptr : liveLayers().constLast();
}

void ToastLayerWidget::setContent(QWidget *content)
{
    // Deleted later, not at once, so that content can be replaced from within one of its own
    // handlers. The new content must not be null; the constructor checks that before calling.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    // Toasts are siblings of the content, so it goes beneath those already showing.
    content->lower();
}

void ToastLayerWidget::setTimings(int displayMs, int animationMs)
{
    m_displayMs = displayMs;
    m_animationMs = animationMs;
}

ToastWidget *ToastLayerWidget::showToast(const QString &message, ToastWidget::Kind kind)
{
    auto *toast = new ToastWidget(message, kind, m_displayMs, m_animationMs, this);
    m_toasts.append(toast);
    connect(toast, &ToastWidget::geometryNeeded, this, &ToastLayerWidget::arrange);
    connect(toast, &ToastWidget::dismissed, this, [this, toast] {
        // This runs inside a signal of the toast itself, so the toast is only scheduled for
        // deletion. It leaves the list before arrange(), which lets the others close the gap.
        m_toasts.removeAll(toast);
        toast->hide();
        toast->deleteLater();
        arrange();
    });
    // Placed before it shows: shown at a child's default place, the window's top-left
    // corner, a pointer resting there would count as hovering it and hold it for ever.
    arrange();
    toast->show();
    return toast;
}

QList<ToastWidget *> ToastLayerWidget::toasts() const
{
    QList<ToastWidget *> live;
    for (const QPointer<ToastWidget> &toast : m_toasts)
        if (toast)
            live << toast.data();
    return live;
}

void ToastLayerWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    arrange();
}

void ToastLayerWidget::arrange()
{
    const int toastWidth = qMax(0, width() - 2 * margin);
    int bottom = height() - margin;
    // Walks from the newest toast to the oldest. In a layer 400 high with toasts 40 high, the
    // newest gets top 400 - 24 - 40 = 336, and the next ends at 328, so its top is 288.
    for (auto it = m_toasts.crbegin(); it != m_toasts.crend(); ++it) {
        ToastWidget *toast = *it;
        if (!toast)
            continue;
        // heightForWidth() gives -1 when the height does not depend on the width; the size hint
        // serves then.
        const int toastHeight
            = toast->heightForWidth(toastWidth) > 0 ? toast->heightForWidth(toastWidth) : toast->sizeHint().height();
        const int slotTop = bottom - toastHeight;
        // Sliding in from one toast height below its place.
        const int slide = int(toastHeight * (1 - toast->shown()));
        toast->setGeometry(margin, slotTop + slide, toastWidth, toastHeight);
        toast->raise();
        // Based on the final slot, not the sliding position: older toasts move up at once while
        // the new one slides in.
        bottom = slotTop - spacing;
    }
}
