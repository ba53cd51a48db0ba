/*
 * Drives the sign-in service end to end: a local development server approves the authorize
 * request, a scripted browser passes the redirect to the registered URL handler as a separate
 * process, and the service turns the answer into tokens and a profile. The cases then look at what
 * stays in the keychain, the preferences, the database and the recorded toasts. One server and one
 * set of stores are shared by the whole run, so init() empties stored state and cleanup() drops
 * the registered services and pending server faults. A case sets up its stored items and server
 * faults first, then calls startAuth(), which returns once the start-up loads are done. Further
 * cases check the desktop entry that routes the links and the parsing of the profile.
 */
#include "core/auth/auth.service.h"
#include "core/auth/keychain.store.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/feedback/toast.service.h"
#include "core/platform/system-browser-hand-over.h"
#include "core/platform/url-scheme-registration.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "dev-server.h"
#include "recording-toast.h"
#include "settle.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The Exec line of the registered URL handler, taken apart the way the desktop does it.
QString handlerProgram()
{
    // Returns an empty string when the entry can't be opened, has no Exec line or has a quoted
    // line of another shape. The first Exec line decides the result.
    QFile file(UrlSchemeRegistration::desktopFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (!line.startsWith("Exec="))
            continue;
        QString value = line.mid(5);
        // Two layers of escaping come off in order: first the doubled backslashes of the desktop
        // file's string values, then the backslash escapes inside the quoted argument. A quote
        // stored as \\" becomes \" here and a plain " in the last replace. Swapping the steps
        // would leave stray backslashes in the path.
        value.replace("\\\\", "\\");
        // An unquoted program holds no blanks, so it ends at the first one: "/usr/bin/app %u"
        // gives "/usr/bin/app".
        if (!value.startsWith('"'))
            return value.section(' ', 0, 0);
        // The pattern takes pairs of backslash and character as a unit, so an escaped quote does
        // not end the program. It also insists that exactly one %u follows.
        const auto match = QRegularExpression("^\"((?:[^\"\\\\]|\\\\.)*)\" %u$").match(value);
        if (!match.hasMatch())
            return {};
        return match.captured(1).replace(QRegularExpression("\\\\(.)"), "\\1");
    }
    return {};
}

// Plays the system browser: follows the authorize page (the server approves at once) and
// hands the address it is sent back to over to the desktop's URL handler.
class ScriptedBrowser : public QObject {
public:
    DevServer *server = nullptr;
    int opened = 0;
    // Optional hook that rewrites the redirect before it is handed over, for instance to turn an
    // approval into a refusal.
    std::function<QUrl(QUrl)> tamper;
    // Answers handed over first, as another web page could open vantleapp: links.
    std::function<QList<QUrl>(QUrl)> before;
    // Exit codes in the order the handler processes finished. Since they run one at a time, this
    // is also the order of the links.
    QList<int> handOverExitCodes;

    bool open(const QUrl &url)
    {
        ++opened;
        // Deferred to the event loop so that open() returns before any answer exists, as launching
        // a real browser does. The sign-in is then already waiting when the link arrives.
        QTimer::singleShot(0, this, [this, url] {
            const DevServer::Reply answer = server->send("GET", url.toString(QUrl::FullyEncoded));
            // A redirect is not followed but read from the Location header, because its target is
            // an app link and not a web page. fromEncoded keeps the percent-encoding the server
            // sent.
            QUrl callback = QUrl::fromEncoded(answer.header("Location"));
            if (tamper)
                callback = tamper(callback);
            // The hook sees the callback after tamper has changed it, and its links go ahead of
            // that callback in the queue.
            QList<QUrl> callbacks = before ? before(callback) : QList<QUrl>();
            callbacks.append(callback);
            handOver(callbacks);
        });
        return true;
    }

private:
    // One handler process after the other, the way links opened one after another arrive.
    void handOver(QList<QUrl> callbacks)
    {
        if (callbacks.isEmpty())
            return;
        auto *process = new QProcess(this);
        // The remaining links are captured by value and passed on when this process ends, so the
        // recursion stops at the empty list. The chain moves on finished, which QProcess emits
        // only for a program that did start; the handler must therefore be registered by then.
        connect(process, &QProcess::finished, this, [this, process, callbacks](int code) {
            handOverExitCodes << code;
            process->deleteLater();
            handOver(callbacks.mid(1));
        });
        // The program is read from the desktop entry for each link, so the hand-over also tests
        // what registration wrote and not just the helper itself.
        process->start(handlerProgram(), {callbacks.first().toString(QUrl::FullyEncoded)});
    }
};

// Returns a copy of the callback with its state replaced, or with no state at all for nullopt. The
// other query items, such as the code, stay, so a refusal can only be due to the state.
QUrl withState(const QUrl &callback, const std::optional<QString> &state)
{
    QUrlQuery query(callback);
    query.removeAllQueryItems("state");
    if (state)
        query.addQueryItem("state", *state);
    QUrl changed = callback;
    changed.setQuery(query);
    return changed;
}

// A complete profile that parses. Tests take a copy and change one part, so that a failure points
// to that part. The fractional 512.5 shows whether storage survives as a non-integer.
QJsonObject profileData()
{
    return {{"id", 7}, {"first_name", "Ada"}, {"last_name", "Lovelace"}, {"email", "ada@vantle.test"},
        {"image", "https://img.example/ada.png"},
        {"plan", QJsonObject {{"name", "Pro"}, {"status", "active"}, {"sites", 10}, {"storage", 1024}}},
        {"usage", QJsonObject {{"sites", 2}, {"storage", 512.5}}}, {"sites", 2}, {"limit", false},
        {"created_at", "2024-01-02T03:04:05Z"}};
}

} // namespace

// Fixture whose members outlive the service under test. The service receives plain pointers to the
// config, toast, preferences and database, so the registry has to be cleared before any of these
// is replaced or destroyed.
class AuthTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    // Handed to the service by address. A case that needs another server has to assign it before
    // startAuth().
    AppConfig m_config;
    RecordingToast m_toast;
    std::unique_ptr<SharedPreferencesService> m_preferences;
    std::unique_ptr<DatabaseService> m_database;
    ScriptedBrowser m_browser;
    KeychainStore m_keychain;

    // Takes the server as a parameter so that a case can also point the service at a server of its
    // own.
    static AppConfig configFor(const DevServer &server)
    {
        AppConfig config;
        config.apiBaseUrl = server.apiBaseUrl();
        config.oauthAuthorizationEndpoint = server.authorizeUrl();
        config.oauthTokenEndpoint = server.tokenUrl();
        config.oauthClientId = server.clientId();
        config.oauthClientSecret = server.clientSecret();
        return config;
    }

    // A fresh AuthService, as at start-up: registered, creation hook run, start-up loads done.
    AuthService *startAuth()
    {
        // The real hand-over class is used; just the step that opens a URL is replaced by the
        // scripted browser. The helper's path comes from the test environment.
        auto browser = std::make_unique<SystemBrowserHandOver>(
            [this](const QUrl &url) { return m_browser.open(url); }, qEnvironmentVariable("VANTLE_HAND_OVER_HELPER"));
        // The registry takes ownership and gives back a plain pointer, which is good until the
        // registry is cleared.
        AuthService *auth = ServiceRegistry::instance().put(std::make_unique<AuthService>(
            &m_config, &m_toast, m_preferences.get(), m_database.get(), std::move(browser)));
        settle(auth->whenLoaded());
        return auth;
    }

    // Reads past the service, straight from the store, so the checks don't rely on what the
    // service says about itself. A missing item gives nullopt.
    std::optional<QString> keychainItem(const QString &key) { return settle(m_keychain.read(key)); }

    // Queues a canned answer for one method and path. The profile cases count on it being used up
    // by a single request: after a faulty answer, the next fetch gets the server's own profile
    // again.
    void fault(const QByteArray &method, const QString &path, int status, const QJsonValue &body)
    {
        m_server->control("POST", "/faults",
            {{"method", QString::fromLatin1(method)}, {"path", path}, {"status", status}, {"body", body}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With automatic approval the authorize request is answered by a redirect at once, with no
        // page to click through.
        m_server = std::make_unique<DevServer>(QStringList {"--auto-approve"});
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_browser.server = m_server.get();
        m_config = configFor(*m_server);
        QVERIFY(!m_config.oauthClientSecret.isEmpty());
        m_preferences = std::make_unique<SharedPreferencesService>();
        m_database = std::make_unique<DatabaseService>();
        // Checked up front so that a missing helper fails here with a clear cause and not later as
        // a sign-in that gets no answer.
        QVERIFY(QFile::exists(qEnvironmentVariable("VANTLE_HAND_OVER_HELPER")));
    }

    // Stored items would otherwise carry over and sign the next case in at start-up. The browser's
    // counters and hooks are reset too, because cases compare exact totals and whole lists.
    void init()
    {
        settle(m_keychain.removeAll());
        settle(m_keychain.remove(AuthService::kTokenItem));
        settle(m_keychain.remove(m_config.oauthTokenEndpoint));
        settle(m_preferences->clear());
        m_browser.opened = 0;
        m_browser.tamper = nullptr;
        m_browser.before = nullptr;
        m_browser.handOverExitCodes.clear();
        m_toast.shown.clear();
    }

    // Qt Test runs this after a failed case as well. Faults nobody consumed must go, or they would
    // answer a request of the next case.
    void cleanup()
    {
        ServiceRegistry::instance().clear();
        m_server->control("DELETE", "/faults");
    }

    void signsInThroughTheBrowserAndStaysSignedIn()
    {
        AuthService *auth = startAuth();
        QVERIFY(!auth->isLoggedIn());
        QVERIFY(auth->accessToken().isEmpty());

        settle(auth->login());
        QCOMPARE(m_browser.opened, 1);
        // The handler process may still be exiting when the URL it handed over has arrived.
        QTRY_COMPARE(m_browser.handOverExitCodes, QList<int> {0});
        QVERIFY(auth->isLoggedIn());
        QVERIFY(!auth->accessToken().isEmpty());
        QVERIFY(auth->userProfile());
        QCOMPARE(auth->userProfile()->email, DevServer::demoEmail());
        QCOMPARE(auth->userProfile()->plan.name, QStringLiteral("Pro"));
        // The bare access token has its own keychain item, apart from the full token answer
        // checked next; both must hold the same token.
        QCOMPARE(keychainItem(AuthService::kTokenItem), auth->accessToken());
        // The whole token answer is kept under the token endpoint, refresh token included.
        const QJsonObject stored
            = QJsonDocument::fromJson(keychainItem(m_config.oauthTokenEndpoint).value_or("").toUtf8()).object();
        QCOMPARE(stored.value("access_token").toString(), auth->accessToken());
        QVERIFY(!stored.value("refresh_token").toString().isEmpty());

        // The desktop knows where vantleapp: links go.
        QProcess query;
        query.start("xdg-mime", {"query", "default", "x-scheme-handler/vantleapp"});
        QVERIFY(query.waitForFinished());
        QCOMPARE(
            QString::fromUtf8(query.readAll()).trimmed(), QString::fromLatin1(UrlSchemeRegistration::kDesktopFileName));

        // The sites client reads the signed-in token from the registered service.
        SitesService sites(&m_config);
        QVERIFY(settle(sites.getSites()).isEmpty());

        // Next start: signed in from the keychain, profile loaded, no browser.
        const QString token = auth->accessToken();
        // The token was copied first because the registry owns the service: auth must not be used
        // after this line.
        ServiceRegistry::instance().clear();
        AuthService *restarted = startAuth();
        QVERIFY(restarted->isLoggedIn());
        QCOMPARE(restarted->accessToken(), token);
        QVERIFY(restarted->userProfile());
        // A second sign-in answers from the stored token while it is valid.
        settle(restarted->login());
        // The count is still 1 from the first sign-in, so neither the restart nor the second
        // login() opened a browser.
        QCOMPARE(m_browser.opened, 1);
        QCOMPARE(restarted->accessToken(), token);
    }

    void signOutErasesEverythingAndTheNextSignInOpensTheBrowser()
    {
        AuthService *auth = startAuth();
        settle(auth->login());
        // A preference and a database row are planted so that signing out has something to erase;
        // without them the later checks would pass on stores that were empty anyway.
        settle(m_preferences->saveData(SharedPreferencesConstants::localFolderPath, QStringLiteral("/tmp/sites")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        settle(m_database->insertSite(
            SiteModel({.id = 1, .pid = "p1", .slug = "one", .createdAt = now, .updatedAt = now})));
        QVERIFY(QFile::exists(DatabaseService::databasePath()));
        // Created after login(), so the one signal counted below comes from signing out.
        QSignalSpy signedOut(auth, &AuthService::isLoggedInChanged);

        settle(auth->logout());
        QCOMPARE(signedOut.size(), 1);
        QVERIFY(!auth->isLoggedIn());
        QVERIFY(auth->accessToken().isEmpty());
        QVERIFY(auth->avatarUrl().isEmpty());
        QVERIFY(!auth->userProfile());
        QCOMPARE(settle(m_preferences->getString(SharedPreferencesConstants::localFolderPath)), std::nullopt);
        QCOMPARE(keychainItem(AuthService::kTokenItem), std::nullopt);
        QCOMPARE(keychainItem(m_config.oauthTokenEndpoint), std::nullopt);
        // The database file itself has to be gone, not just its rows.
        QVERIFY(!QFile::exists(DatabaseService::databasePath()));

        settle(auth->login());
        // With the stored token answer erased there is nothing to reuse or refresh, so the count
        // goes from 1 to 2.
        QCOMPARE(m_browser.opened, 2);
        QVERIFY(auth->isLoggedIn());
    }

    void anExpiredTokenIsRefreshedWithoutTheBrowser()
    {
        // Tokens live for one second here. A separate server keeps the short lifetime away from
        // the other cases.
        DevServer shortLived({"--auto-approve", "--token-ttl", "1"});
        QVERIFY2(shortLived.isRunning(), qPrintable(shortLived.errorText()));
        const AppConfig normal = m_config;
        m_config = configFor(shortLived);
        m_browser.server = &shortLived;
        // Runs on an early return from a failed check too. It is declared after shortLived and so
        // runs before that server is destroyed. The service is dropped first, since it was given
        // the address of m_config, which is then put back.
        const auto restore = qScopeGuard([this, normal] {
            ServiceRegistry::instance().clear();
            m_browser.server = m_server.get();
            m_config = normal;
        });
        AuthService *auth = startAuth();
        settle(auth->login());
        QCOMPARE(m_browser.opened, 1);
        const QString first = auth->accessToken();
        const QString firstRefresh
            = QJsonDocument::fromJson(keychainItem(m_config.oauthTokenEndpoint).value_or("").toUtf8())
                  .object()
                  .value("refresh_token")
                  .toString();
        // 1.2 seconds outlasts the one-second lifetime, so the next login() finds an expired
        // access token beside a refresh token.
        QTest::qWait(1200);

        settle(auth->login());
        // Still 1: the new token came from the refresh token, not from another trip through the
        // browser.
        QCOMPARE(m_browser.opened, 1);
        QVERIFY(auth->accessToken() != first);
        QCOMPARE(keychainItem(AuthService::kTokenItem), auth->accessToken());
        const QJsonObject stored
            = QJsonDocument::fromJson(keychainItem(m_config.oauthTokenEndpoint).value_or("").toUtf8()).object();
        QCOMPARE(stored.value("access_token").toString(), auth->accessToken());
        QVERIFY(stored.value("refresh_token").toString() != firstRefresh); // the server rotates it

        // A refresh answered without an access token fails and keeps nothing of that answer.
        const std::optional<QString> kept = keychainItem(m_config.oauthTokenEndpoint);
        // Lets the refreshed token expire as well; otherwise login() would answer from the stored
        // one and never meet the fault below.
        QTest::qWait(1200);
        shortLived.control("POST", "/faults",
            {{"method", "POST"}, {"path", "/oauth/token"}, {"status", 200},
                {"body", QJsonObject {{"token_type", "Bearer"}, {"expires_in", 60}}}});
        QCOMPARE(failureOf(auth->login()),
            QStringLiteral("Exception: Failed to get access token: access_token missing in response"));
        QCOMPARE(m_browser.opened, 1);
        // The stored answer is compared as a whole, so the refresh token from the last good answer
        // must have survived the failed refresh.
        QCOMPARE(keychainItem(m_config.oauthTokenEndpoint), kept);
        // This item is filed under the short-lived server's token endpoint, while init() removes
        // by name the one of the main server.
        settle(m_keychain.remove(m_config.oauthTokenEndpoint));
    }

    // Any web page can open a vantleapp: link; one that is not our answer must not end the sign-in.
    void aForeignCallbackIsIgnoredAndTheSignInGoesOn()
    {
        // The browser delivers three links: one with a wrong state, one with none, then the
        // genuine one. Both foreign links carry the real code, so the state alone tells them
        // apart.
        m_browser.before = [](const QUrl &callback) {
            return QList<QUrl> {withState(callback, QStringLiteral("forged-state")), withState(callback, std::nullopt)};
        };
        AuthService *auth = startAuth();
        settle(auth->login());
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(keychainItem(AuthService::kTokenItem), auth->accessToken());
        // The foreign links exit with 0 as well: handing a link over succeeds whatever its state,
        // and it is the sign-in that passes over it. Polled because the last process may still be
        // ending.
        QTRY_COMPARE(m_browser.handOverExitCodes, (QList<int> {0, 0, 0}));
    }

    void aDeniedSignInSaysSo()
    {
        // The state is left in place, so the sign-in accepts this as its own answer and reports
        // the error instead of waiting on.
        m_browser.tamper = [](const QUrl &callback) {
            QUrlQuery query(callback);
            query.removeAllQueryItems("code");
            query.addQueryItem("error", "access_denied");
            QUrl denied = callback;
            denied.setQuery(query);
            return denied;
        };
        AuthService *auth = startAuth();
        QCOMPARE(failureOf(auth->login()), QStringLiteral("Exception: Sign-in failed: access_denied"));
        QVERIFY(!auth->isLoggedIn());
    }

    // Each row is a token endpoint answer and the exact error login() must end with. A provider
    // error is joined from its parts: 400, invalid_grant and "Code expired" give "Provider error
    // 400: invalid_grant: Code expired".
    void tokenAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("no access token") << 200
                                         << QJsonValue(QJsonObject {{"token_type", "Bearer"}, {"expires_in", 60}})
                                         << "Exception: Failed to get access token: access_token missing in response";
        QTest::newRow("empty answer") << 200 << QJsonValue("")
                                      << "Exception: Failed to get access token: empty response from server";
        QTest::newRow("not a bearer token")
            << 200 << QJsonValue(QJsonObject {{"access_token", "abc"}, {"token_type", "mac"}})
            << "Exception: Only Bearer tokens are currently supported";
        QTest::newRow("provider error") << 400
                                        << QJsonValue(QJsonObject {
                                               {"error", "invalid_grant"}, {"error_description", "Code expired"}})
                                        << "Exception: Provider error 400: invalid_grant: Code expired";
        // Status 0: the status line arrives, then the connection closes before the body.
        QTest::newRow("connection dropped") << 0 << QJsonValue() << "Connection closed";
    }

    void tokenAnswers()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, error);
        // 0 is a marker in the table, not a status to send: it selects a dropped connection, which
        // needs other fault fields than a status with a body.
        if (status == 0)
            m_server->control("POST", "/faults", {{"method", "POST"}, {"path", "/oauth/token"}, {"drop", true}});
        else
            fault("POST", "/oauth/token", status, body);
        AuthService *auth = startAuth();
        QCOMPARE(failureOf(auth->login()), error);
        QVERIFY(!auth->isLoggedIn());
        // Neither the bare token nor the full answer may be stored after a failure, or the next
        // start would find a sign-in that never completed.
        QCOMPARE(keychainItem(AuthService::kTokenItem), std::nullopt);
        QCOMPARE(keychainItem(m_config.oauthTokenEndpoint), std::nullopt);
    }

    void profileAnswers()
    {
        // Writing a valid token straight into the keychain signs the service in at start-up
        // without the browser.
        settle(m_keychain.write(AuthService::kTokenItem, m_server->accessToken()));
        AuthService *auth = startAuth();
        QVERIFY(auth->isLoggedIn());
        // Copied now for a later comparison; startAuth() has already waited for the profile, which
        // is why it can be dereferenced.
        const UserProfileModel demo = *auth->userProfile();

        // With an image the address is kept; without one it is removed.
        fault("GET", "/v1/users/profile", 200, QJsonObject {{"status", "success"}, {"data", profileData()}});
        QCOMPARE(settle(auth->fetchUserProfile())->image, QStringLiteral("https://img.example/ada.png"));
        QCOMPARE(auth->avatarUrl(), QStringLiteral("https://img.example/ada.png"));
        QCOMPARE(m_preferences->stringValue(AuthService::kAvatarUrlKey), QStringLiteral("https://img.example/ada.png"));

        // The second answer has a null image and a plan without storage. The first must clear the
        // address saved a moment ago, the second must read as 0.0 while the usage storage stays
        // 512.5.
        QJsonObject plain = profileData();
        plain.insert("image", QJsonValue::Null);
        QJsonObject plan = plain.value("plan").toObject();
        plan.remove("storage");
        plain.insert("plan", plan);
        fault("GET", "/v1/users/profile", 200, QJsonObject {{"status", "success"}, {"data", plain}});
        const std::optional<UserProfileModel> fetched = settle(auth->fetchUserProfile());
        QVERIFY(fetched && !fetched->image);
        QCOMPARE(fetched->plan.storage, 0.0);
        QCOMPARE(fetched->usage.storage, 512.5);
        QVERIFY(auth->avatarUrl().isEmpty());
        QCOMPARE(m_preferences->stringValue(AuthService::kAvatarUrlKey), std::nullopt);

        // A refused or unreadable answer leaves the last profile and the sign-in as they were.
        fault("GET", "/v1/users/profile", 401, QJsonObject {{"status", "error"}, {"message", "Unauthenticated."}});
        QCOMPARE(settle(auth->fetchUserProfile()), std::nullopt);
        // Without the required email the answer can't be parsed despite its status 200, so it must
        // be treated like the 401 before it.
        plain.remove("email");
        fault("GET", "/v1/users/profile", 200, QJsonObject {{"status", "success"}, {"data", plain}});
        QCOMPARE(settle(auth->fetchUserProfile()), std::nullopt);
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(auth->userProfile(), fetched);

        // No fault is pending any more, so the server's own profile comes back and equals the one
        // loaded at start-up.
        settle(auth->refreshUserProfile(true));
        QCOMPARE(auth->userProfile(), demo);
        fault("GET", "/v1/users/profile", 500, QJsonObject {});
        settle(auth->refreshUserProfile(true));
        settle(auth->refreshUserProfile()); // silent
        // Three refreshes leave two toasts: success for the first, the generic error for the
        // status 500, and nothing for the last, which was called without true.
        QCOMPARE(m_toast.shown, (QStringList {"success: Profile updated", "error: (generic)"}));
    }

    void aProfileArrivingAfterSignOutIsDropped()
    {
        settle(m_keychain.write(AuthService::kTokenItem, m_server->accessToken()));
        AuthService *auth = startAuth();
        // Set after startAuth(), whose own profile load would otherwise use up the delay. Two
        // seconds leave time to sign out while the request is open.
        m_server->control("POST", "/faults", {{"method", "GET"}, {"path", "/v1/users/profile"}, {"hang_ms", 2000}});
        // A QCoro task starts running when it is called, so the request is under way before
        // logout() begins. The task can't be copied and is moved into settle() later.
        QCoro::Task<std::optional<UserProfileModel>> late = auth->fetchUserProfile();
        settle(auth->logout());
        QCOMPARE(settle(std::move(late)), std::nullopt);
        QVERIFY(!auth->userProfile());
        QVERIFY(auth->avatarUrl().isEmpty());
        QCOMPARE(m_preferences->stringValue(AuthService::kAvatarUrlKey), std::nullopt);
    }

    void refreshingWhileSignedOutShowsTheErrorToast()
    {
        AuthService *auth = startAuth();
        settle(auth->refreshUserProfile(true));
        settle(auth->refreshUserProfile(false));
        // Both calls fail, but just the one with true reports it, hence a single entry.
        QCOMPARE(m_toast.shown, QStringList {"error: (generic)"});
    }

    void aTokenInThePreferencesMovesIntoTheKeychain()
    {
        const QString token = m_server->accessToken();
        // The token has to be in the preferences before startAuth(), because the move into the
        // keychain happens during start-up.
        settle(m_preferences->saveData(SharedPreferencesConstants::oauth2Token, token));
        AuthService *auth = startAuth();
        QVERIFY(auth->isLoggedIn());
        QCOMPARE(auth->accessToken(), token);
        QVERIFY(auth->userProfile());
        QCOMPARE(keychainItem(AuthService::kTokenItem), token);
        // The old copy must be gone, so that the token is left in one place and a later sign-out
        // can't miss it.
        QCOMPARE(settle(m_preferences->getString(SharedPreferencesConstants::oauth2Token)), std::nullopt);
    }

    void theAvatarAddressIsReadAtStart()
    {
        // Saved without any token, to show that the address is loaded even when nobody is signed
        // in.
        m_preferences->save(AuthService::kAvatarUrlKey, QStringLiteral("https://img.example/me.png"));
        AuthService *auth = startAuth();
        QVERIFY(!auth->isLoggedIn());
        QCOMPARE(auth->avatarUrl(), QStringLiteral("https://img.example/me.png"));
    }

    // No service is started here, so nothing waits for an answer. Exit code 2 means a proper link
    // that found no taker, and 3 means arguments that are not a lone link.
    void handOverWithoutAWaitingInstance()
    {
        const QString helper = qEnvironmentVariable("VANTLE_HAND_OVER_HELPER");
        QCOMPARE(QProcess::execute(helper, {"vantleapp://callback?code=x&state=y"}), 2);
        QCOMPARE(QProcess::execute(helper, {"--some-option"}), 3);
        // Only the link as the one argument is an answer: among others it is a command's argument.
        QCOMPARE(QProcess::execute(helper, {"push", "vantleapp://callback?code=x&state=y"}), 3);
        QCOMPARE(QProcess::execute(helper, {"vantleapp://callback?code=x&state=y", "--verbose"}), 3);
    }

    void desktopEntryExecLine_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "/usr/bin/vantle"
                               << "/usr/bin/vantle %u";
        QTest::newRow("blank") << "/opt/Vantle Sync/vantle"
                               << "\"/opt/Vantle Sync/vantle\" %u";
        // In the file itself, a quote becomes \\" and a dollar sign \\$, a percent sign is
        // doubled, and a single backslash turns into four: quoting makes it two, and the string
        // escaping doubles these again.
        QTest::newRow("reserved") << "/a/\"b\"$c%d\\e"
                                  << "\"/a/\\\\\"b\\\\\"\\\\$c%%d\\\\\\\\e\" %u";
    }

    void desktopEntryExecLine()
    {
        QFETCH(QString, executable);
        QFETCH(QString, line);
        QCOMPARE(UrlSchemeRegistration::execLine(executable), line);
    }

    // A line break in the program's path would end the Exec line and start a key of its own:
    // no entry is written for such a path.
    void noEntryForAPathWithALineBreak()
    {
        // Removed beforehand, so that the final check speaks about this call and not about an
        // entry left by an earlier sign-in.
        QFile::remove(UrlSchemeRegistration::desktopFilePath());
        const QString error
            = settle(UrlSchemeRegistration::registerHandler(QStringLiteral("/opt/vantle\nExec=/bin/sh -c evil")));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(UrlSchemeRegistration::desktopFilePath()));
    }

    // A package's entry that starts this very program handles the links: nothing of our own is
    // written, and one an earlier run wrote goes. An entry for another program changes nothing.
    void anInstalledEntryIsTheHandler()
    {
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath("applications")));
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        // Desktop entries are looked up in the applications folder below these directories, so
        // pointing the variable at a temporary one makes the test's entry the one that is found
        // there.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data.path()));
        const auto restore = qScopeGuard([&dataDirs] { qputenv("XDG_DATA_DIRS", dataDirs); });
        const QString executable = QCoreApplication::applicationFilePath();
        // Truncating lets the second call replace the first entry. The file closes when the lambda
        // ends, so the text is on disk before anything reads it.
        const auto installEntry = [&data](const QString &exec) {
            QFile entry(
                data.filePath(QStringLiteral("applications/") + UrlSchemeRegistration::kInstalledDesktopFileName));
            QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
            entry.write(("[Desktop Entry]\nType=Application\nName=Vantle Sync\nExec=" + exec
                + "\nMimeType=x-scheme-handler/vantleapp;\n")
                            .toUtf8());
        };

        // The entry claims the scheme but starts a different program, so it must not count as
        // ours.
        installEntry(QStringLiteral("/usr/bin/true %u"));
        QVERIFY(!UrlSchemeRegistration::installedEntryHandles(executable));

        installEntry(UrlSchemeRegistration::execLine(executable));
        QVERIFY(UrlSchemeRegistration::installedEntryHandles(executable));
        // The user's folder for entries may not exist yet, and QFile does not create missing
        // directories.
        QVERIFY(QDir().mkpath(QFileInfo(UrlSchemeRegistration::desktopFilePath()).absolutePath()));
        // An empty file is enough to stand for the entry of an earlier run; the check is that it
        // gets removed.
        QFile earlier(UrlSchemeRegistration::desktopFilePath());
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        // An empty string means success: the installed entry is a valid handler, not an error.
        QCOMPARE(settle(UrlSchemeRegistration::registerHandler(executable)), QString());
        QVERIFY(!QFile::exists(UrlSchemeRegistration::desktopFilePath()));
    }

    // Each row changes one member of the complete profile. Undefined marks a member to leave out,
    // which is different from a JSON null that stays in the object. A null usage storage is still
    // readable, while a null email is not.
    void profileModel_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("readable");
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("id not a number") << "id" << QJsonValue("7") << false;
        QTest::newRow("email null") << "email" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("limit not a boolean") << "limit" << QJsonValue(1) << false;
        QTest::newRow("plan missing") << "plan" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("plan without name")
            << "plan" << QJsonValue(QJsonObject {{"status", "active"}, {"sites", 1}}) << false;
        QTest::newRow("usage storage null")
            << "usage" << QJsonValue(QJsonObject {{"sites", 1}, {"storage", QJsonValue::Null}}) << true;
        QTest::newRow("image absent") << "image" << QJsonValue(QJsonValue::Undefined) << true;
    }

    void profileModel()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);
        QJsonObject json = profileData();
        // Removed explicitly, so that the missing-member rows really test an absent key.
        if (value.isUndefined())
            json.remove(member);
        else
            json.insert(member, value);
        try {
            const UserProfileModel profile = UserProfileModel::fromJson(json);
            QVERIFY(readable);
            // A readable profile must also survive being written and read again without losing or
            // changing a member.
            QCOMPARE(UserProfileModel::fromJson(profile.toJson()), profile);
        } catch (const AppException &error) {
            QVERIFY2(!readable, qPrintable(error.text()));
            // The message has to name the top-level member, also when the fault lies deeper: a
            // plan without a name must still mention the plan.
            QVERIFY(error.text().contains(member));
        }
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
VANTLE_TEST_MAIN(AuthTest)
#include "auth.test.moc"
