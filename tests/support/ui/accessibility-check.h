#pragma once

#include <QStringList>

class QWidget;

// The visible controls of the window that a screen reader could not announce: a control one can
// use (click, check, type into, pick from) without a name or with no role of a control. Each entry
// names the widget's class, object name and place, so a failure says where to look.
QStringList unannouncedControls(QWidget *window);
