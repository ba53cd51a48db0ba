#pragma once

#include "core/sync/sync-result.model.h"

// The rule that tells, for every path, what changed since the last sync: on this computer, on
// the service, on both (a conflict), or nothing. A pure function of the three sides' hashes and
// the delete preference; the one detector of the engine calls it, and the planner test too.
namespace ChangeRule {

// The changes, in the order of the collection's paths. The ignore files themselves never count.
SyncResult classify(const HashCollection &hashes, SyncOptions options);

} // namespace ChangeRule
