#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Starts work that nobody waits for (what a click starts): it runs to its end on its own, and a
// failure it did not report itself goes to the diagnostic log as "<what> failed".
void startLogged(QCoro::Task<void> work, QString what);
