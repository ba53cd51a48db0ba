/*
 * Watches the service registry through small services whose lifecycle hooks append "name:hook"
 * strings to one shared list, which the tests compare with the expected order. Creation hooks show
 * up as soon as an object is put or first found, ready hooks only after the event loop has turned,
 * so tests pump it with processEvents where they expect them. The registry is a single instance
 * shared by the whole process, so it and the list are emptied before each test.
 */
#include "core/registry/service-registry.h"
#include "test-environment.h"

#include <qcoro/qcorotimer.h>

namespace {
QStringList events;

// The name becomes the prefix of each recorded event: "config" yields "config:init",
// "config:ready" and "config:close". The subclasses below exist because the registry looks objects
// up by type, so each service needs a type of its own.
struct Hooked : Lifecycle {
    explicit Hooked(QString name)
        : name(std::move(name))
    {
    }
    void onInit() override { events << name + ":init"; }
    void onReady() override { events << name + ":ready"; }
    void onClose() override { events << name + ":close"; }
    QString name;
};
struct Config : Hooked {
    Config()
        : Hooked("config")
    {
    }
};
struct Database : Hooked {
    Database()
        : Hooked("database")
    {
    }
};
struct Settings : Hooked {
    Settings()
        : Hooked("settings")
    {
    }
};
struct Tooltip : Hooked {
    Tooltip()
        : Hooked("tooltip")
    {
    }
};
// Has no Lifecycle base, so it leaves nothing in the event list however many are registered. The
// default 7 lets a later lookup show that the object came through intact.
struct Plain {
    int value = 7;
};
struct NeverRegistered { };

// Enough entries to make the registry's table grow (and move its entries) several times.
void registerMany(const QString &prefix)
{
    // All 200 share one type, so only the tag keeps them apart: the prefix plus 0 to 199, as in
    // "host helper 199".
    for (int i = 0; i < 200; ++i)
        ServiceRegistry::instance().put(std::make_unique<Plain>(), prefix + QString::number(i));
}

// A creation hook that registers other objects, as a service that sets up its helpers does.
struct Host : Hooked {
    Host()
        : Hooked("host")
    {
    }
    // Runs while the registry is still inside put for this very Host. The event is recorded before
    // the nested registrations begin.
    void onInit() override
    {
        Hooked::onInit();
        registerMany(QStringLiteral("host helper "));
    }
};

} // namespace

class RegistryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The registry goes first: a close hook run by the clearing would still write to the list,
        // and the next line wipes that too.
        ServiceRegistry::instance().clear();
        events.clear();
    }

    void putRunsCreationHookAtOnceAndReadyOnTheNextTurn()
    {
        auto &registry = ServiceRegistry::instance();
        Config *config = registry.put(std::make_unique<Config>());
        QCOMPARE(events, QStringList {"config:init"});
        QCOMPARE(registry.find<Config>(), config);
        QCoreApplication::processEvents();
        QCOMPARE(events, (QStringList {"config:init", "config:ready"}));
    }

    void asyncRegistrationsCompleteInOrder()
    {
        auto &registry = ServiceRegistry::instance();
        // The closure is a named local because its coroutine uses the captured registry after
        // suspending; it must live until await returns.
        auto start = [&]() -> QCoro::Task<void> {
            co_await registry.putAsync<Config>([]() -> QCoro::Task<std::unique_ptr<Config>> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(20)); // slower first step must still finish first
                events << "config:built";
                co_return std::make_unique<Config>();
            });
            co_await registry.putAsync<Database>([&]() -> QCoro::Task<std::unique_ptr<Database>> {
                // Records in one string whether Config was complete and Database still absent when
                // this builder ran. A wrong order would give "database:too early" and fail the
                // comparison below.
                events << (registry.isBuilt<Config>() && !registry.isRegistered<Database>() ? "database:built"
                                                                                            : "database:too early");
                co_return std::make_unique<Database>();
            });
        };
        await(start());
        // Only the first four events are compared, since ready hooks may follow them, depending on
        // how often the loop has turned by then.
        QCOMPARE(events.mid(0, 4), (QStringList {"config:built", "config:init", "database:built", "database:init"}));
    }

    void lazyEntriesFollowTheirView()
    {
        auto &registry = ServiceRegistry::instance();
        registry.lazyPut<Settings>([] { return std::make_unique<Settings>(); }, /*recreatable*/ true);
        registry.lazyPut<Tooltip>([] { return std::make_unique<Tooltip>(); });
        registry.put(std::make_unique<Config>()); // before any view: lives on
        QVERIFY(!registry.isBuilt<Settings>());

        Settings *first = nullptr;
        {
            ViewScope dialog("settings dialog");
            // The first find builds the object while the dialog is open, which ties it to that
            // view; the second find below must return the same pointer.
            first = registry.find<Settings>();
            registry.find<Tooltip>();
            QCOMPARE(registry.find<Settings>(), first);
        }
        QVERIFY(events.contains("settings:close"));
        QVERIFY(events.contains("tooltip:close"));
        QVERIFY(!events.contains("config:close"));
        QVERIFY(registry.isBuilt<Config>());

        // The re-creatable entry builds afresh (creation hook again); the plain lazy one is gone.
        QVERIFY(registry.isRegistered<Settings>());
        QVERIFY(!registry.isRegistered<Tooltip>());
        events.clear();
        {
            ViewScope again("settings dialog");
            registry.find<Settings>();
            QCOMPARE(events, QStringList {"settings:init"});
        }
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.find<Tooltip>());
    }

    void objectsBelongToTheInnermostOpenView()
    {
        auto &registry = ServiceRegistry::instance();
        registry.lazyPut<Settings>([] { return std::make_unique<Settings>(); }, true);
        registry.lazyPut<Tooltip>([] { return std::make_unique<Tooltip>(); }, true);
        ViewScope screen("sites screen");
        registry.find<Tooltip>();
        {
            ViewScope dialog("dialog");
            registry.find<Settings>();
        }
        QVERIFY(!registry.isBuilt<Settings>());
        QVERIFY(registry.isBuilt<Tooltip>());
        screen.close();
        QVERIFY(!registry.isBuilt<Tooltip>());
    }

    void readyHookSkipsDisposedObjects()
    {
        auto &registry = ServiceRegistry::instance();
        registry.put(std::make_unique<Config>());
        // Removed before the loop turns, so the ready hook is still pending. It must be dropped,
        // as it would otherwise run on a destroyed object.
        registry.remove<Config>();
        QCoreApplication::processEvents();
        QCOMPARE(events, (QStringList {"config:init", "config:close"}));
    }

    void taggedEntriesAreSeparate()
    {
        auto &registry = ServiceRegistry::instance();
        registry.put(std::make_unique<Plain>(), "a")->value = 1;
        registry.put(std::make_unique<Plain>(), "b")->value = 2;
        QCOMPARE(registry.find<Plain>("a")->value, 1);
        QCOMPARE(registry.find<Plain>("b")->value, 2);
        // The tag is part of the key: with only "a" and "b" registered, an untagged lookup finds
        // neither.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.find<Plain>());
    }

    void hooksAndBuildersMayRegisterOtherObjects()
    {
        auto &registry = ServiceRegistry::instance();
        Host *host = registry.put(std::make_unique<Host>());
        QCOMPARE(registry.find<Host>(), host);

        registry.lazyPut<Settings>([] {
            registerMany(QStringLiteral("settings helper "));
            return std::make_unique<Settings>();
        });
        registry.lazyPut<Tooltip>([] {
            // Built from another builder, whose own entry may move meanwhile.
            ServiceRegistry::instance().find<Settings>();
            return std::make_unique<Tooltip>();
        });
        // Starts a chain: Tooltip's builder finds Settings, whose builder adds 200 entries before
        // returning. Settings is therefore complete before Tooltip exists, which gives the order
        // of events checked below.
        Tooltip *tooltip = registry.find<Tooltip>();
        QCOMPARE(registry.find<Tooltip>(), tooltip);
        QVERIFY(registry.isBuilt<Settings>());
        QCOMPARE(registry.find<Plain>(QStringLiteral("host helper 199"))->value, 7);
        QCOMPARE(registry.find<Plain>(QStringLiteral("settings helper 199"))->value, 7);

        QCoreApplication::processEvents();
        QCOMPARE(events,
            (QStringList {
                "host:init", "settings:init", "tooltip:init", "host:ready", "settings:ready", "tooltip:ready"}));
    }

    void unknownTypeNamesItself()
    {
        // Caught by hand rather than with the throwing macro, because the message itself is
        // checked.
        try {
            ServiceRegistry::instance().find<NeverRegistered>();
            QFAIL("expected an error");
        } catch (const std::logic_error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains("NeverRegistered"), error.what());
        }
    }
};

VANTLE_TEST_MAIN(RegistryTest)
#include "registry.test.moc"
