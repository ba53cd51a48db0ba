#pragma once

#include "core/models/site.model.h"
#include "core/sites-manager/change-monitor.h"
#include "core/sites-manager/site-operations.service.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites-manager/sites-state.h"

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

class PopupService;
class UrlLauncherService;

// What the rest of the app talks to about the user's websites. It owns three parts with one
// job each: the state the sites screen shows, the monitor that keeps it current, and the
// operations the user starts on a website.
class SitesManagerService : public QObject {
    Q_OBJECT
public:
    using Flag = SitesState::Flag;
    using Count = SitesState::Count;
    using Periods = ChangeMonitor::Periods;

    SitesManagerService(SiteWorkflowServices services, PopupService *popup, UrlLauncherService *urlLauncher,
        Periods periods, QObject *parent = nullptr);

    // Starts the subscriptions and the timers, and, once the stored sign-in has been read, the
    // first load (a full check of every site) and a profile refresh, without waiting for them.
    // Until then the timers' ticks start nothing: a check without the token only fails.
    SitesManagerService *init();

    SitesState &state() { return m_state; }
    const SitesState &state() const { return m_state; }
    ChangeMonitor &monitor() { return m_monitor; }
    SiteOperations &operations() { return m_operations; }

    // The list from the database with the service's metadata, then a full check of every site.
    QCoro::Task<void> loadSites();
    // The list from the service, then a full check of every site.
    QCoro::Task<void> refreshSites();
    QCoro::Task<void> updateSitesOrder(QList<SiteModel> sites);

    // The transfer of that site has ended: its progress, action and selection go, and the list
    // is loaded anew.
    void onOperationComplete(qint64 id);

    // Completes once no pass or refresh this service started on its own is running.
    QCoro::Task<void> whenIdle() { return m_monitor.whenIdle(); }

private:
    QCoro::Task<void> startAfterSignInRead();

    SiteWorkflowServices m_services;
    SitesState m_state;
    ChangeMonitor m_monitor;
    SiteOperations m_operations;
};
