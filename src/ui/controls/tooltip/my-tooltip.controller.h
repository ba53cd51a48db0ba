#pragma once

#include "core/registry/lifecycle.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// The one hover tooltip of the app: showing a new one removes the old one. Tracks
// whether the pointer is inside the tooltip, so that its links can be reached: a tooltip
// the pointer left closes after a short delay unless the pointer is inside it by then.
class MyTooltipController : public QObject, public Lifecycle {
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 100;

    explicit MyTooltipController(QObject *parent = nullptr);
    ~MyTooltipController() override;

    // The registered controller; registers it (lazy, re-creatable) when nobody did.
    static MyTooltipController *shared();

    void show(QWidget *entry);
    void remove();
    // Removes the tooltip only if it is still `entry` (a later one stays).
    void removeIfShown(QWidget *entry);
    // Removes the shown tooltip after the close delay, unless the pointer is inside it
    // then or another tooltip was shown meanwhile.
    void closeSoon();
    const QTimer &closeTimer() const { return m_closeTimer; }

    QWidget *entry() const { return m_entry; }
    bool isInside() const { return m_inside; }
    void setInside(bool inside) { m_inside = inside; }

    void onClose() override { remove(); }

private:
    QPointer<QWidget> m_entry;
    bool m_inside = false;
    QTimer m_closeTimer;
};
