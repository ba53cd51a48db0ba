#pragma once

#include "ui/main.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// Registers every long-lived service at start-up, one row after the other, each
// asynchronous initialisation finished before the next row starts.
class MainBinding {
public:
    enum class Kind { async, put, lazy, lazyRecreatable };
    struct Row {
        QString type;
        Kind kind;
        QCoro::Task<void> (*run)(App::Platform platform);
    };

    // The rows in registration order.
    static QList<Row> rows();
    static QCoro::Task<void> dependencies(App::Platform platform);
};

// Registers the login screen's controller; runs when the root route "/" is first built.
class HomeBindings {
public:
    static void dependencies();
};
