#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

// Hands an address to the system (browser, default application, file browser).
// The window uses the desktop's services; other front ends bring their own.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // false when the system refused to open it.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};
