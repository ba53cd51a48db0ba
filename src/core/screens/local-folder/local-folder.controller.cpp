/*
 * Shows, changes and confirms the local root folder. The initial path, stored or proposed, and
 * later each folder picked in the chooser go through _updateBreadcrumbs, which keeps two forms:
 * m_path is the full path, m_breadcrumbs the shown components, which may lack the leading "/".
 * Creating and storing the shown folder therefore goes by m_path. Continue passes through
 * takeShownFolder, which must succeed before the download screen opens.
 */
#include "core/screens/local-folder/local-folder.controller.h"

#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/logging/app-logger.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/telemetry/analytics.service.h"

#include <QDir>
#include <QFileInfo>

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
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    // Empty parts are skipped, so doubled or trailing slashes add no components.
    components << path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The "/" itself counts: "/srv/www" gives three components and keeps it, "/srv/www/sites"
    // gives four and is cut to "srv", "www", "sites".
    if (components.size() > 3 && components.first() == QLatin1String("/"))
        components.removeFirst();
    return components;
}

QString LocalFolderController::joinComponents(const QStringList &components)
{
    // The first component is taken out of the join, as joining it too would give "//srv".
    // Breadcrumbs that lost their "/" come back relative: "srv", "www", "sites" becomes
    // "srv/www/sites".
    if (!components.isEmpty() && components.first() == QLatin1String("/"))
        return QStringLiteral("/") + components.mid(1).join(QLatin1Char('/'));
    return components.join(QLatin1Char('/'));
}

void LocalFolderController::_updateBreadcrumbs(const QString &path)
{
    // Set before the comparison below, because different paths can share breadcrumbs: "/a/b/c" and
    // "a/b/c" both show as "a", "b", "c", and m_path must still follow the latest.
    m_path = QDir::cleanPath(path);
    const QStringList components = breadcrumbsOf(path);
    if (components == m_breadcrumbs)
        return;
    m_breadcrumbs = components;
    Q_EMIT breadcrumbsChanged(m_breadcrumbs);
}

void LocalFolderController::setCanContinue(bool canContinue)
{
    if (m_canContinue == canContinue)
        return;
    m_canContinue = canContinue;
    Q_EMIT canContinueChanged(m_canContinue);
}

QCoro::Task<void> LocalFolderController::_setInitialPath()
{
    auto reading = m_preferences->getString(SharedPreferencesConstants::localFolderPath);
    std::optional<QString> path = co_await std::move(reading);
    const bool stored = path && !path->isEmpty();
    if (!stored) {
        // Only shown, not made or stored yet: the chooser opens there, and Continue takes it.
        path = FolderService::proposedRootFolder();
    }
    _updateBreadcrumbs(*path);
    // Allowed for a mere proposal as well, since takeShownFolder makes and stores it on the way
    // on.
    setCanContinue(true);
}

QCoro::Task<void> LocalFolderController::browseForFolder()
{
    const QString start = joinComponents(m_breadcrumbs);
    // Puts back the leading "/" that breadcrumbsOf drops from longer paths, so that the comparison
    // with the proposed folder works on an absolute path.
    const QString startFolder = QDir::cleanPath(QStringLiteral("/") + start);
    // The proposed folder is made so the chooser can open inside it and one click accepts it;
    // it goes again unless it was chosen (rmdir leaves a folder that is no longer empty).
    bool madeProposal = false;
    // Stays false when the folder already existed, so the clean-up below never removes a folder
    // that was there before.
    if (startFolder == FolderService::proposedRootFolder() && !QFileInfo::exists(startFolder))
        madeProposal = QDir().mkpath(startFolder);
    auto browsing = m_folders->browse(start);
    const std::optional<QString> chosen = co_await std::move(browsing);
    // The choice is cleaned before comparing, so a trailing slash does not make the accepted
    // proposal look like another folder.
    if (madeProposal && (!chosen || QDir::cleanPath(*chosen) != startFolder))
        QDir().rmdir(startFolder);
    // Cancelling leaves the breadcrumbs, the stored folder and canContinue as they were.
    if (!chosen)
        co_return;
    _updateBreadcrumbs(*chosen);
    auto saving = m_preferences->saveData(SharedPreferencesConstants::localFolderPath, *chosen);
    const bool saved = co_await std::move(saving);
    if (!saved)
        AppLogger::log(QStringLiteral("LocalFolderController: the root folder was not stored"));
    // A failed save does not withdraw a permission already given; a successful one grants it.
    setCanContinue(m_canContinue || saved);
}

QCoro::Task<bool> LocalFolderController::takeShownFolder()
{
    auto reading = m_preferences->getString(SharedPreferencesConstants::localFolderPath);
    const std::optional<QString> stored = co_await std::move(reading);
    // A stored folder settles the matter. Only a proposal, or a choice whose saving failed with
    // nothing stored before, goes further.
    if (stored && !stored->isEmpty())
        co_return true;
    QString failure;
    // The order matters: an empty or relative path is refused before mkpath could create something
    // below the working directory. mkpath also succeeds for a folder that already exists, so such
    // a folder passes.
    if (m_path.isEmpty() || !QDir::isAbsolutePath(m_path) || !QDir().mkpath(m_path) || !QFileInfo(m_path).isDir()) {
        failure = QStringLiteral("Could not create the folder %1").arg(m_path);
    } else {
        auto saving = m_preferences->saveData(SharedPreferencesConstants::localFolderPath, m_path);
        if (!co_await std::move(saving))
            failure = QStringLiteral("Could not remember the folder %1").arg(m_path);
    }
    // An empty text is the success mark for both branches above, creating and storing.
    if (failure.isEmpty())
        co_return true;
    AppLogger::log(QStringLiteral("LocalFolderController: the shown folder was not taken"), {{"error", failure}});
    if (ServiceRegistry::instance().isRegistered<ToastService>())
        ServiceRegistry::instance().find<ToastService>()->showErrorToast(failure);
    co_return false;
}

QCoro::Task<void> LocalFolderController::navigateToDownloadScreen()
{
    if (!m_canContinue)
        co_return;
    auto taking = takeShownFolder();
    // On false the user stays on this screen; takeShownFolder has already logged the reason and
    // shown it if a toast service is registered.
    if (!co_await std::move(taking))
        co_return;
    auto &registry = ServiceRegistry::instance();
    if (registry.isRegistered<AnalyticsService>()) {
        // The event carries the shown form of the path, so longer paths appear without their
        // leading "/".
        QVariantMap properties {{QStringLiteral("folder_path"), joinComponents(m_breadcrumbs)}};
        auto tracking = registry.find<AnalyticsService>()->trackEvent(
            QStringLiteral("local_folder_selected"), std::nullopt, properties);
        co_await std::move(tracking);
    }
    m_navigation->to(AppRoutes::download);
}
