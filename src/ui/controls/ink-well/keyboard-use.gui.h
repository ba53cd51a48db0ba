#pragma once

// Whether the user works the window from the keyboard right now: the last key or pointer press
// in the app decides. Focus rings follow it, so focus that Qt hands on by itself (a dialog that
// closes passes focus on with the Tab reason) or that the app sets after a click shows none,
// while Tab, arrows and the like bring rings back at once.
namespace KeyboardUse {

// Starts watching the app's key and pointer presses (once; every focusable control calls it).
void watch();
// The last press was a key other than a lone modifier.
bool isActive();

} // namespace KeyboardUse
