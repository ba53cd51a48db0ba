#include "dock-policy.h"

#include <QPointer>
#include <QWidget>

#ifndef Q_OS_MACOS
namespace {

// A tool window is left out of the task bar; the window stays where it was and keeps
// being shown if it was.
class TaskBarDockPolicy : public DockPolicy {
public:
    explicit TaskBarDockPolicy(QWidget *window)
        : m_window(window)
    {
    }

    bool isRegular() const override { return !m_window || m_window->windowType() != Qt::Tool; }

    void setRegular(bool regular) override
    {
        if (!m_window)
            return;
        if (isRegular() != regular) {
            const bool visible = m_window->isVisible();
            const Qt::WindowFlags others = m_window->windowFlags() & ~Qt::WindowType_Mask;
            m_window->setWindowFlags(others | (regular ? Qt::Window : Qt::Tool));
            // Changing the flags hides a shown window.
            if (visible)
                m_window->show();
        }
        if (regular && m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

DockPolicy *systemDockPolicy(QWidget *window)
{
    static TaskBarDockPolicy policy(window);
    return &policy;
}
#endif
