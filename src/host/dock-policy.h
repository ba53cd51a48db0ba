#pragma once

class QWidget;

// Whether the application shows in the Dock (macOS: the activation policy) or, on Linux,
// in the task bar (the main window listed there).
class DockPolicy {
public:
    virtual ~DockPolicy() = default;
    virtual bool isRegular() const = 0;
    // true: regular, then the application is brought to the front; false: no Dock icon.
    virtual void setRegular(bool regular) = 0;
};

// The policy of this system for the main window.
DockPolicy *systemDockPolicy(QWidget *window);
