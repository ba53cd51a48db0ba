#pragma once

class QWidget;

// Makes the registry run ready hooks once the window has drawn its next frame
// (the next event-loop turn while the window is hidden).
void installFrameScheduler(QWidget *window);
