#pragma once

// How long a finished transfer's progress stays at 100 % before the refresh it triggers. The
// window holds it so that the full bar is seen; the command line prints the figure and has
// nothing to hold, so it does not wait.
namespace ProgressHold {

int milliseconds(); // 500 unless a front end says otherwise
void setMilliseconds(int milliseconds);

} // namespace ProgressHold
