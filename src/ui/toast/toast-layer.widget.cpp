#include "ui/toast/toast-layer.widget.h"

#include <QEvent>
#include <algorithm>
#include <functional>

namespace {

constexpr char kKeepClear[] = "toastKeepClear";
// A toast left out while the stack has no room for it, and one the layer has placed before.
constexpr char kWaiting[] = "toastWaiting";
constexpr char kPlaced[] = "toastPlaced";

QList<ToastLayerWidget *> &liveLayers()
{
    static QList<ToastLayerWidget *> layers;
    return layers;
}

// A kept-clear widget that appears, moves or goes while toasts are up moves them along.
class KeepClearWatch : public QObject {
public:
    std::function<void()> onChange;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            if (onChange)
                onChange();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

KeepClearWatch &keepClearWatch()
{
    static KeepClearWatch *watch = new KeepClearWatch;
    return *watch;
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
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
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

void ToastLayerWidget::keepClear(QWidget *widget)
{
    widget->setProperty(kKeepClear, true);
    KeepClearWatch &watch = keepClearWatch();
    if (!watch.onChange)
        watch.onChange = [] {
            for (ToastLayerWidget *layer : std::as_const(liveLayers()))
                if (!layer->m_toasts.isEmpty())
                    layer->arrange();
        };
    widget->installEventFilter(&watch);
}

std::optional<int> ToastLayerWidget::clearBottom(int stackHeight) const
{
    QList<QRect> blocked;
    if (m_content)
        for (QWidget *widget : m_content->findChildren<QWidget *>())
            if (widget->property(kKeepClear).toBool() && widget->isVisible())
                blocked << QRect(widget->mapTo(this, QPoint(0, 0)), widget->size());
    // From the bottom up: every blocked widget the stack would cross lifts it above that widget.
    std::sort(blocked.begin(), blocked.end(), [](const QRect &a, const QRect &b) { return a.bottom() > b.bottom(); });
    int bottom = height() - margin;
    for (const QRect &rect : std::as_const(blocked))
        if (bottom - stackHeight <= rect.bottom() && bottom >= rect.top())
            bottom = rect.top() - spacing;
    if (bottom - stackHeight < margin)
        return std::nullopt;
    return bottom;
}

void ToastLayerWidget::arrange()
{
    const int toastWidth = qMax(0, width() - 2 * margin);
    const auto heightOf = [toastWidth](ToastWidget *toast) {
        return toast->heightForWidth(toastWidth) > 0 ? toast->heightForWidth(toastWidth) : toast->sizeHint().height();
    };
    const QList<ToastWidget *> live = toasts(); // oldest first
    // A stack that finds no room clear of the cards (a tall dialog is open) keeps to the bottom
    // with its newest toasts; the older ones wait, unseen, until there is room or their time is up.
    qsizetype oldestShown = 0;
    std::optional<int> bottom;
    while (oldestShown < live.size()) {
        int stackHeight = 0;
        for (qsizetype i = oldestShown; i < live.size(); ++i)
            stackHeight += heightOf(live[i]) + (stackHeight > 0 ? spacing : 0);
        bottom = clearBottom(stackHeight);
        if (bottom)
            break;
        if (oldestShown == live.size() - 1) {
            // Not even the newest fits: the top of the window, where nothing of ours waits for a click.
            bottom = margin + stackHeight;
            break;
        }
        ++oldestShown;
    }
    int next = bottom.value_or(height() - margin);
    for (qsizetype i = live.size() - 1; i >= 0; --i) {
        ToastWidget *toast = live[i];
        const bool waiting = i < oldestShown;
        toast->setProperty(kWaiting, waiting);
        if (waiting) {
            toast->hide();
            continue;
        }
        const int toastHeight = heightOf(toast);
        const int slotTop = next - toastHeight;
        // Sliding in from one toast height below its place.
        const int slide = int(toastHeight * (1 - toast->shown()));
        toast->setGeometry(margin, slotTop + slide, toastWidth, toastHeight);
        if (toast->isHidden() && toast->property(kPlaced).toBool())
            toast->show();
        toast->setProperty(kPlaced, true);
        toast->raise();
        next = slotTop - spacing;
    }
}
