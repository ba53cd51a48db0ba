/*
 * An application-wide event filter picks links of the app's own scheme out of the open events and
 * hands them to UrlSchemeHandOver in encoded form.
 */
#include "ui/desktop/url-open-events.gui.h"

#include "core/platform/url-scheme-hand-over.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

namespace {

class UrlOpenEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FileOpen) {
            const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
            if (url.scheme() == QLatin1String(UrlSchemeHandOver::kScheme)) {
                UrlSchemeHandOver::send(url.toEncoded());
                // The event ends here; open events with another scheme go on to their usual
                // receiver.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void forwardUrlOpenEvents(QCoreApplication *app)
{
    app->installEventFilter(new UrlOpenEventFilter(app));
}
