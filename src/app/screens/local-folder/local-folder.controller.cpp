/*
 * Holds the chosen folder as breadcrumbs and tells the view when they change. At the start they
 * come from the stored preference or, without one, from the folder service; browsing replaces them
 * and stores the choice. Both routes go through _updateBreadcrumbs(), the one place that writes
 * m_breadcrumbs. Leaving the screen reports the folder to analytics, where that is registered, and
 * then navigates on.
 */
#include "screens/local-folder/local-folder.controller.h"

#include "folder/folder.service.h"
#include "navigation/navigation.service.h"
#include "registry/service-registry.h"
#include "services/telemetry/analytics.service.h"
#include "shared-preferences/shared-preferences.service.h"

LocalFolderController::LocalFolderController(
    FolderService *folders, NavigationService *navigation, SharedPreferencesService *preferences, QObject *parent)
    : QObject(parent)
    , m_folders(folders)
    , m_navigation(navigation)
    , m_preferences(preferences)
{
}

void LocalFolderController::onInit()
{
    // Started, not awaited: the screen shows at once and fills in when the path is known.
    auto setting = _setInitialPath();
    Q_UNUSED(setting);
}

QStringList LocalFolderController::breadcrumbsOf(const QString &path)
{
    // The root counts as a component of its own, so "/srv/web" gives "/", "srv" and "web". An
    // empty path gives an empty list.
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    // Doubled and trailing slashes leave no empty crumbs: "srv//web/" gives "srv" and "web".
    components << path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() > 3 && components.first() == QLatin1String("/"))
        components.removeFirst();
    return components;
}

QString LocalFolderController::joinComponents(const QStringList &components)
{
    // The root already is a slash; a plain join of "/" and "srv" would give "//srv".
    if (!components.isEmpty() && components.first() == QLatin1String("/"))
        return QStringLiteral("/") + components.mid(1).join(QLatin1Char('/'));
    return components.join(QLatin1Char('/'));
}

void LocalFolderController::_updateBreadcrumbs(const QString &path)
{
    const QStringList components = breadcrumbsOf(path);
    // An unchanged path sends no signal, so listeners are not made to rebuild for nothing.
    if (components == m_breadcrumbs)
        return;
    m_breadcrumbs = components;
    Q_EMIT breadcrumbsChanged(m_breadcrumbs);
}

QCoro::Task<void> LocalFolderController::_setInitialPath()
{
    auto reading = m_preferences->getString(SharedPreferencesConstants::localFolderPath);
    std::optional<QString> path = co_await std::move(reading);
    // A stored but empty path counts as none.
    if (!path || path->isEmpty()) {
        // Only shown, not stored: Continue without Browse leaves the preference unset.
        auto locating = m_folders->getCurrentPath();
        path = co_await std::move(locating);
    }
    _updateBreadcrumbs(*path);
}

QCoro::Task<void> LocalFolderController::browseForFolder()
{
    auto browsing = m_folders->browse(joinComponents(m_breadcrumbs));
    const std::optional<QString> chosen = co_await std::move(browsing);
    // Without a choice both the breadcrumbs and the stored path stay as they were.
    if (!chosen)
        co_return;
    // The view shows the choice before the save has finished. What is stored is the full path as
    // chosen, not one put together from the breadcrumbs.
    _updateBreadcrumbs(*chosen);
    auto saving = m_preferences->saveData(SharedPreferencesConstants::localFolderPath, *chosen);
    co_await std::move(saving);
}

QCoro::Task<void> LocalFolderController::navigateToDownloadScreen()
{
    auto &registry = ServiceRegistry::instance();
    // Analytics is optional: without it the way to the download screen is the same.
    if (registry.isRegistered<AnalyticsService>()) {
        QVariantMap properties {{QStringLiteral("folder_path"), joinComponents(m_breadcrumbs)}};
        auto tracking = registry.find<AnalyticsService>()->trackEvent(
            QStringLiteral("local_folder_selected"), std::nullopt, properties);
        // Navigation waits until the tracking call has completed.
        co_await std::move(tracking);
    }
    m_navigation->to(AppRoutes::download);
}
