#pragma once

#include "core/sync/replaced-files.h"

#include <qcoro/qcorotask.h>

class DatabaseService;
class SharedPreferencesService;

// What a process of ours that was stopped (a kill, a power cut, the close button) left in the
// root folder and in the stored sites' folders. Each start of the app and of the command line
// takes it in before any transfer: a version that was on its way to the trash goes there with
// its own place, then the staging folders and other temporaries go. Folders that a running
// process of ours is writing are left alone.
namespace StoppedTransferRecovery {

// wholeTrees: temporaries are looked for in every folder of each site (the app, which starts
// seldom) or only directly in it, where staging folders are made (each command).
QCoro::Task<void> recover(DatabaseService *database, SharedPreferencesService *preferences, bool wholeTrees,
    ReplacedFiles replacedFiles = ReplacedFiles(ReplacedFiles::defaultDataFolder()));

} // namespace StoppedTransferRecovery
