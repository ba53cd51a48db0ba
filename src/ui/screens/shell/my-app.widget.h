#pragma once

#include <QWidget>

class NavigationStackWidget;
class ToastLayerWidget;

// The root view: the toast layer above the window's root navigation stack, whose "/" is
// the shell (built with the login screen's controller) and "/local-folder" the folder
// choice across the whole window.
class MyAppWidget : public QWidget {
    Q_OBJECT
public:
    explicit MyAppWidget(QWidget *parent = nullptr);

    NavigationStackWidget *rootStack() const { return m_stack; }
    ToastLayerWidget *toastLayer() const { return m_toasts; }

    static QWidget *buildRoute(const QString &name);

private:
    NavigationStackWidget *m_stack;
    ToastLayerWidget *m_toasts;
};
