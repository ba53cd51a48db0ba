#pragma once

#include "core/registry/lifecycle.h"

#include <QObject>
#include <qcoro/qcorotask.h>

class AuthService;
class DatabaseService;
class NavigationService;
class SharedPreferencesService;
class UrlLauncherService;

// The login screen's logic: sign-in, and the decision which screen comes first.
class HomeController : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    HomeController(NavigationService *navigation, AuthService *auth, UrlLauncherService *urlLauncher,
        SharedPreferencesService *preferences, DatabaseService *database, QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }

    // Signs in, then decides the first screen. Failures end in a notification, never here.
    QCoro::Task<void> loginWithVantleApp();
    QCoro::Task<void> handleInitialNavigation();
    QCoro::Task<void> openMainSite();

    void onReady() override;

Q_SIGNALS:
    void isLoadingChanged(bool isLoading);

private:
    void setLoading(bool loading);
    QCoro::Task<void> decideOnceSignInIsKnown();

    NavigationService *m_navigation;
    AuthService *m_auth;
    UrlLauncherService *m_urlLauncher;
    SharedPreferencesService *m_preferences;
    DatabaseService *m_database;
    bool m_isLoading = false;
};
