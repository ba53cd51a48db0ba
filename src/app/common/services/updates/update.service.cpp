/*
 * Stores the two pointers it is given without owning them; both coroutines complete as soon as
 * they are called.
 */
#include "services/updates/update.service.h"

#include "services/config/app-config.service.h"
#include "toast/toast.service.h"

UpdateService::UpdateService(const AppConfig *config, ToastService *toast, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_toast(toast)
{
}

QCoro::Task<void> UpdateService::init()
{
    co_return;
}

QCoro::Task<void> UpdateService::checkForUpdatesManually()
{
    co_return;
}
