#pragma once

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// The browser part of a sign-in: show a page in the user's browser and wait until the
// browser comes back to the app through its URL scheme. Tests play the browser here.
class BrowserHandOver {
public:
    virtual ~BrowserHandOver() = default;

    // Opens url and returns the first URL of callbackScheme whose "state" is state. Any web
    // page can open such a URL, so the others are logged and ignored.
    virtual QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme, QString state) = 0;
};
