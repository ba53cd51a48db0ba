/*
 * Holds at most one tooltip and takes charge of its removal once show() has it. closeSoon() starts
 * a single-shot timer that removes the tooltip unless the pointer is inside when it fires.
 * remove() stops that timer, so a delay begun for one tooltip does not close the next.
 */
#include "ui/controls/tooltip/my-tooltip.controller.h"

#include "core/registry/service-registry.h"

MyTooltipController::MyTooltipController(QObject *parent)
    : QObject(parent)
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(closeDelayMs);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        if (!m_inside)
            remove();
    });
}

MyTooltipController::~MyTooltipController()
{
    remove();
}

MyTooltipController *MyTooltipController::shared()
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    if (!registry.isRegistered<MyTooltipController>())
        registry.lazyPut<MyTooltipController>([] { return std::make_unique<MyTooltipController>(); }, true);
    return registry.find<MyTooltipController>();
}

void MyTooltipController::show(QWidget *entry)
{
    // The entry must be a new widget: one already held would be scheduled for deletion here.
    remove();
    m_entry = entry;
    entry->show();
    entry->raise();
}

void MyTooltipController::remove()
{
    m_closeTimer.stop();
    if (m_entry) {
        m_entry->hide();
        m_entry->deleteLater();
    }
    m_entry = nullptr;
    m_inside = false;
}

void MyTooltipController::removeIfShown(QWidget *entry)
{
    if (entry && m_entry == entry)
        remove();
}

void MyTooltipController::closeSoon()
{
    if (m_entry)
        m_closeTimer.start();
}
