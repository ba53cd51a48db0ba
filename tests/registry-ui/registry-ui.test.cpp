/*
 * Runs the registry beside a real window and shows that, with the frame scheduler installed on it,
 * a service's ready hook waits until the window has painted again.
 */
#include "core/registry/service-registry.h"
#include "test-environment.h"
#include "ui/desktop/frame-scheduler.gui.h"

#include <QApplication>
#include <QPaintEvent>
#include <QWidget>

namespace {
QStringList events;

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { events << "paint"; }
};

struct Service : Lifecycle {
    void onInit() override { events << "init"; }
    void onReady() override { events << "ready"; }
};
} // namespace

class RegistryUiTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readyHookRunsAfterTheNextFrame()
    {
        Window window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(events.contains("paint"));
        installFrameScheduler(&window);
        // Drops the paints of the window's first showing, so that only one made after the put
        // below can satisfy the order check.
        events.clear();

        ServiceRegistry::instance().put(std::make_unique<Service>());
        QCOMPARE(events, QStringList {"init"});
        QTRY_VERIFY(events.contains("ready"));
        QVERIFY2(events.indexOf("paint") >= 0 && events.indexOf("paint") < events.indexOf("ready"),
            qPrintable(events.join(',')));
        ServiceRegistry::instance().clear();
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, RegistryUiTest)
#include "registry-ui.test.moc"
