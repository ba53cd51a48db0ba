#pragma once

#include <QString>

// One plain line on the standard output, written at once: the console messages that a
// person watching a terminal (or a test) reads, without the diagnostic log's decoration.
void printToConsole(const QString &line);
