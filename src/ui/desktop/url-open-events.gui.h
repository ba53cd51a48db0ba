#pragma once

class QCoreApplication;

// On macOS the system gives a vantleapp: link to the running app as an open event instead
// of starting a second process. This passes such links to the waiting sign-in the same way
// a second process would (UrlSchemeHandOver), so one path serves both systems.
void forwardUrlOpenEvents(QCoreApplication *app);
