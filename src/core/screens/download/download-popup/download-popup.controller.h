#pragma once

#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabaseService;
class FilesService;
class NavigationService;
class SharedPreferencesService;
class SitesService;
class ToastService;
class UserActivityLogService;

// The bulk-download dialog: the account's websites that are not on this computer yet, the
// user's choice among them, and the download of the chosen ones into the root folder.
class DownloadPopupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
public:
    // Starts loading items at once; whenLoaded() tells when they are there.
    DownloadPopupController(NavigationService *navigation, ToastService *toast, SitesService *sites,
        FilesService *files, SharedPreferencesService *preferences, DatabaseService *database,
        UserActivityLogService *activityLog, QObject *parent = nullptr);
    ~DownloadPopupController() override;

    // In the service's order; each item's isSelected() flag starts false.
    const QList<SiteModel> &items() const { return m_items; }
    bool isDownloading() const { return m_isDownloading; }

    // The service's websites whose id no local site has; on failure the generic error toast
    // and no items.
    QCoro::Task<void> load();
    QCoro::Task<void> whenLoaded();

    // What the dialog says in place of an empty list: while loading, when the list failed to load,
    // when the account has no sites, and when every site is already on this computer; empty while
    // there are sites to offer.
    QString emptyListText() const;

    void selectDeselectAll(bool value);
    bool isAnySelected() const;
    // Downloads the selected websites one after the other; a press while one runs does nothing.
    // Answers, and presents, which arrived: the websites that did not are left with their error.
    QCoro::Task<OperationOutcome> onDownloadTap();
    // Whether the list of the account's websites could not be loaded.
    bool loadFailed() const { return m_loadFailed; }

    // Shows the download's outcome; by default as a toast. The command line prints it instead.
    std::function<void(const OperationOutcome &)> present;

Q_SIGNALS:
    void itemsChanged();
    // An item's selection flag changed.
    void selectionChanged();
    void isDownloadingChanged(bool isDownloading);
    void loaded();

private:
    struct Services;

    void setItems(QList<SiteModel> items);
    void setDownloading(bool value);
    // The error that stopped the website's download; nothing when it arrived.
    static QCoro::Task<std::optional<QString>> downloadOne(Services services, QString root, SiteModel item);

    NavigationService *m_navigation;
    ToastService *m_toast;
    SitesService *m_sites;
    FilesService *m_files;
    SharedPreferencesService *m_preferences;
    DatabaseService *m_database;
    UserActivityLogService *m_activityLog;
    QList<SiteModel> m_items;
    bool m_isDownloading = false;
    bool m_loading = true;
    bool m_loadFailed = false;
    bool m_accountHasSites = false;
};
