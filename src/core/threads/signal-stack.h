#pragma once

class QThreadPool;

// A fatal signal is handled on a stack of its own, so that a stack overflow is reported too;
// each thread needs that stack for itself. The crash reporter installs the handler; the
// threads that do our work (hashing, archiving, the database, the activity log) take the
// stack here, so the lowest layers need not know about crash reporting.
namespace SignalStack {

// Gives the calling thread its stack (once; it goes with the thread).
void protectCurrentThread();
// Gives every thread of pool its stack and keeps them from expiring (replacements would lack
// it): call it before the pool gets any work.
void protectThreadsOf(QThreadPool &pool);

} // namespace SignalStack
