#pragma once

#include <QWidget>

// The crash reporter's root wrapper: holds the root view when reporting is configured
// with a real DSN, so that the reporter has one widget that every screen lies inside.
class CrashReportingRootWidget : public QWidget {
    Q_OBJECT
public:
    explicit CrashReportingRootWidget(QWidget *root, QWidget *parent = nullptr);

    QWidget *root() const { return m_root; }

private:
    QWidget *m_root;
};
