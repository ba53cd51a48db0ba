#pragma once

#include "ui/theme/brightness.h"

#include <QObject>
#include <functional>

// The system's light/dark setting. Qt 6.4 has no colour-scheme hint, so it is read
// from the platform palette and re-read whenever the palette or the theme changes.
// Like the platform's own hook there is one replaceable handler: whoever installs one
// keeps the previous handler and calls it first.
class SystemBrightness : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static SystemBrightness &instance();

    Brightness current() const { return m_current; }
    Handler handler() const { return m_handler; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

Q_SIGNALS:
    void changed(Brightness brightness);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SystemBrightness();
    static Brightness fromPalette();
    void reread();

    Brightness m_current = Brightness::light;
    Handler m_handler;
};
