#pragma once

#include "core/registry/lifecycle.h"

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

class FolderService;
class NavigationService;
class SharedPreferencesService;

// The choice of the local root folder: the folder shown as breadcrumbs, the chooser,
// and the way on to the download screen.
class LocalFolderController : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(QStringList breadcrumbs READ breadcrumbs NOTIFY breadcrumbsChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
public:
    LocalFolderController(FolderService *folders, NavigationService *navigation, SharedPreferencesService *preferences,
        QObject *parent = nullptr);

    QStringList breadcrumbs() const { return m_breadcrumbs; }
    // True once the folder to go on with is known: the stored one, else the proposal, which
    // Continue makes and stores (so no download ever meets an unset root folder).
    bool canContinue() const { return m_canContinue; }

    QCoro::Task<void> browseForFolder();
    QCoro::Task<void> navigateToDownloadScreen();

    // Runs _setInitialPath.
    void onInit() override;

    // The components of a path, "/" first for an absolute one; with more than three
    // components the leading "/" is dropped.
    static QStringList breadcrumbsOf(const QString &path);
    // The components joined with "/"; a leading "/" component makes the result absolute.
    static QString joinComponents(const QStringList &components);

Q_SIGNALS:
    void breadcrumbsChanged(const QStringList &breadcrumbs);
    void canContinueChanged(bool canContinue);

private:
    QCoro::Task<void> _setInitialPath();
    void _updateBreadcrumbs(const QString &path);
    // The proposal shown is the user's choice once they go on: the folder is made and stored.
    QCoro::Task<bool> takeShownFolder();
    void setCanContinue(bool canContinue);

    FolderService *m_folders;
    NavigationService *m_navigation;
    SharedPreferencesService *m_preferences;
    QStringList m_breadcrumbs;
    QString m_path; // the folder the breadcrumbs show
    bool m_canContinue = false;
};
