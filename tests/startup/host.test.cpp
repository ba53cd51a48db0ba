/*
 * Drives the Dock-visibility bridge through its named channel, then starts the host program as a
 * child process beside an instance waiting here. One window, registered in initTestCase, serves
 * the channel slots; they share its visibility, so those that change it put it back to true. The
 * process slots listen first, start the program named by VANTLE_HOST, and check both its exit and
 * the signal that reaches this process.
 */
#include "core/platform/method-channel.h"
#include "core/platform/single-instance.h"
#include "core/platform/url-scheme-hand-over.h"
#include "dock-policy.h"
#include "dock-visibility.bridge.h"
#include "settle.h"
#include "test-environment.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// Lets the enum travel in a QVariant as a column of channelCalls_data. The macro has to stand at
// global scope, ahead of that use.
Q_DECLARE_METATYPE(MethodResult::Kind)

namespace {

// Finds the channel by name and waits for the answer. A switch that the call has queued is still
// pending on return, which switchIsQueuedAfterTheAnswer relies on.
MethodResult call(const QString &method, const QVariant &arguments = {})
{
    return settle(
        MethodChannel::invokeMethod(QString::fromLatin1(DockVisibilityBridge::kChannelName), method, arguments));
}

} // namespace

// The host's side of the Dock-visibility channel and its start as a second instance.
class HostTest : public QObject {
    Q_OBJECT

    QWidget m_window;

private Q_SLOTS:
    void initTestCase()
    {
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        // The slots below reach the bridge by channel name, so it has to be registered before the
        // first call().
        DockVisibilityBridge::instance(&m_window).registerChannel();
    }

    void channelCalls_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<MethodResult::Kind>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("details");
        const QString invalid = QStringLiteral("invalid-args");
        QTest::newRow("set true") << "setDockVisibility" << QVariant(true) << MethodResult::Kind::success << QVariant()
                                  << QVariant();
        QTest::newRow("get") << "getDockVisibility" << QVariant() << MethodResult::Kind::success << QVariant(true)
                             << QVariant();
        // QVariant could convert both the text "true" and the number 1 to a bool, yet they must be
        // refused. The details give the refused argument back.
        QTest::newRow("set the text true")
            << "setDockVisibility" << QVariant(QStringLiteral("true")) << MethodResult::Kind::error << QVariant()
            << QVariant(QStringLiteral("true"));
        QTest::newRow("set without argument")
            << "setDockVisibility" << QVariant() << MethodResult::Kind::error << QVariant() << QVariant();
        QTest::newRow("set a number") << "setDockVisibility" << QVariant(1) << MethodResult::Kind::error << QVariant()
                                      << QVariant(1);
        QTest::newRow("unknown method") << "hideEverything" << QVariant(true) << MethodResult::Kind::notImplemented
                                        << QVariant() << QVariant();
    }
    void channelCalls()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(MethodResult::Kind, kind);
        QFETCH(QVariant, value);
        QFETCH(QVariant, details);
        const MethodResult result = call(method, arguments);
        QCOMPARE(result.kind, kind);
        QCOMPARE(result.value, value);
        QCOMPARE(result.details, details);
        if (kind == MethodResult::Kind::error) {
            QCOMPARE(result.code, QStringLiteral("invalid-args"));
            QCOMPARE(result.message, QStringLiteral("Expected a boolean value."));
        }
        // An accepted switch waits in the event queue, so the queue is emptied before the state is
        // read. Without this, a refused call that still switched would go unnoticed.
        QCoreApplication::processEvents();
        // A refused call changes nothing: the window stays listed.
        QCOMPARE(call(QStringLiteral("getDockVisibility")).value, QVariant(true));
    }

    // The switch happens after the answer: the caller's call completes first.
    void switchIsQueuedAfterTheAnswer()
    {
        QCOMPARE(call(QStringLiteral("setDockVisibility"), false).kind, MethodResult::Kind::success);
        QCOMPARE(call(QStringLiteral("getDockVisibility")).value, QVariant(true));
        QCoreApplication::processEvents();
        QCOMPARE(call(QStringLiteral("getDockVisibility")).value, QVariant(false));
        QCOMPARE(m_window.windowType(), Qt::Tool);
        // Qt hides a widget when its window flags change, so the switch has to show the window
        // again.
        QVERIFY(m_window.isVisible());

        // Switching back also leaves the shared window listed for the other slots.
        QCOMPARE(call(QStringLiteral("setDockVisibility"), true).kind, MethodResult::Kind::success);
        QCoreApplication::processEvents();
        QCOMPARE(call(QStringLiteral("getDockVisibility")).value, QVariant(true));
        QCOMPARE(m_window.windowType(), Qt::Window);
        QVERIFY(m_window.isVisible());
    }

    void registeringTwiceChangesNothing()
    {
        DockVisibilityBridge &bridge = DockVisibilityBridge::instance(&m_window);
        MethodChannel *channel = bridge.channel();
        QVERIFY(channel);
        bridge.registerChannel();
        QCOMPARE(bridge.channel(), channel);
        // The name must still lead to the first channel, not to a replacement.
        QCOMPARE(MethodChannel::find(QString::fromLatin1(DockVisibilityBridge::kChannelName)), channel);
    }

    // The browser starts the host with the callback address: it hands it to the waiting
    // instance and exits before any window exists.
    void secondInstanceHandsOverAndExits()
    {
        CallbackServer server;
        // listen() returns an error text; an empty one means that the server is waiting.
        QCOMPARE(server.listen(), QString());
        QSignalSpy received(&server, &CallbackServer::urlReceived);
        const QString url = QStringLiteral("vantleapp://callback?code=abc&state=xyz");
        QProcess host;
        host.start(qEnvironmentVariable("VANTLE_HOST"), {url});
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        // waitForFinished does not turn this thread's event loop. QTRY_COMPARE does, so an address
        // still on its way can arrive after the host has ended.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(url));
    }

    // A plain launch on a profile whose app is running asks that app for its window and ends,
    // instead of starting a second app on the same database and folders.
    void secondLaunchShowsTheRunningWindow()
    {
        const std::unique_ptr<SingleInstance> running = SingleInstance::claim();
        QVERIFY(running);
        // While the first claim is held a second one gives null, which proves the profile is taken
        // before the host starts.
        QVERIFY(!SingleInstance::claim());
        QSignalSpy asked(running.get(), &SingleInstance::showRequested);
        QProcess host;
        host.start(qEnvironmentVariable("VANTLE_HOST"), QStringList());
        const bool ended = host.waitForFinished(20000);
        // A failed QVERIFY2 leaves the slot at once, so a host that keeps running is killed and
        // waited for beforehand.
        if (!ended) {
            host.kill();
            host.waitForFinished();
        }
        QVERIFY2(ended, "a second app started");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QTRY_COMPARE(asked.size(), 1);
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, HostTest)
#include "host.test.moc"
