/*
 * Keeps one flag telling whether the latest press in the application was a key or a pointer. An
 * event filter on the application object updates it and lets the events pass on. The watcher is
 * made on first use, so earlier presses go unseen and the flag starts false.
 */
#include "ui/controls/ink-well/keyboard-use.gui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace {

class PressWatch : public QObject {
public:
    bool keyboard = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent *>(event)->key()) {
            // A lone modifier leaves the flag as it was, since it may belong to a click.
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            case Qt::Key_AltGr:
            case Qt::Key_CapsLock:
                break;
            default:
                keyboard = true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keyboard = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

PressWatch *pressWatch()
{
    static PressWatch *watch = [] {
        auto *made = new PressWatch;
        // Installation happens only on the first call, so the application object must exist by
        // then.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            made->setParent(app);
            app->installEventFilter(made);
        }
        return made;
    }();
    return watch;
}

} // namespace

namespace KeyboardUse {

void watch()
{
    pressWatch();
}

bool isActive()
{
    return pressWatch()->keyboard;
}

} // namespace KeyboardUse
