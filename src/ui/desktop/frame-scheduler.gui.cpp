#include "ui/desktop/frame-scheduler.gui.h"

#include "core/registry/service-registry.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
// Collects ready hooks and releases them right after the window's next paint.
class FrameWatcher : public QObject {
public:
    explicit FrameWatcher(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

    void schedule(std::function<void()> hook)
    {
        if (!m_window->isVisible()) {
            QTimer::singleShot(0, this, std::move(hook));
            return;
        }
        m_pending.push_back(std::move(hook));
        m_window->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window whose children cover it wholly gets no paint event of its own; its update
        // request, which draws the whole frame, comes either way.
        const bool frame = event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
        if (watched == m_window && frame && !m_pending.empty()) {
            // The paint event is being delivered now; the hooks run once it is done.
            QTimer::singleShot(0, this, [hooks = std::exchange(m_pending, {})] {
                for (const auto &hook : hooks)
                    hook();
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    std::vector<std::function<void()>> m_pending;
};
} // namespace

void installFrameScheduler(QWidget *window)
{
    auto *watcher = new FrameWatcher(window);
    QPointer<FrameWatcher> alive(watcher);
    ServiceRegistry::instance().setFrameScheduler([alive](std::function<void()> hook) {
        if (alive)
            alive->schedule(std::move(hook));
        else
            QTimer::singleShot(0, std::move(hook));
    });
}
