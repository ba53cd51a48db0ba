#pragma once

#include "core/registry/lifecycle.h"
#include "core/registry/view-scope.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>
#include <typeindex>

// The process-wide table of long-lived objects, keyed by type (and an optional tag
// for types that several views register at once). Objects registered during start-up
// live until the process ends; objects that lazy entries build while a view is open
// belong to that view (see ViewScope).
class ServiceRegistry {
public:
    static ServiceRegistry &instance();

    // Stores the instance and runs its creation hook at once.
    template <typename T> T *put(std::unique_ptr<T> object, const QString &tag = {})
    {
        T *raw = object.get();
        store(key<T>(tag), Entry {std::shared_ptr<void>(std::move(object)), hooksOf(raw), {}, false, false, nullptr});
        created(key<T>(tag));
        return raw;
    }

    // Awaits the builder (its own asynchronous initialisation included), then registers the result.
    template <typename T>
    QCoro::Task<T *> putAsync(std::function<QCoro::Task<std::unique_ptr<T>>()> builder, QString tag = {})
    {
        QCoro::Task<std::unique_ptr<T>> building = builder();
        std::unique_ptr<T> object = co_await std::move(building);
        co_return put<T>(std::move(object), tag);
    }

    // Stores a builder; the first lookup builds the instance. A re-creatable entry keeps
    // its builder when the instance is disposed, so the next lookup builds a fresh one.
    template <typename T>
    void lazyPut(std::function<std::unique_ptr<T>()> builder, bool recreatable = false, const QString &tag = {})
    {
        auto erased = [builder = std::move(builder)]() -> std::pair<std::shared_ptr<void>, Lifecycle *> {
            std::unique_ptr<T> object = builder();
            Lifecycle *hooks = hooksOf(object.get());
            return {std::shared_ptr<void>(std::move(object)), hooks};
        };
        store(key<T>(tag), Entry {nullptr, nullptr, std::move(erased), true, recreatable, nullptr});
    }

    // The registered instance, built first for a lazy entry. A type that was never
    // registered is a programming error and throws std::logic_error naming it.
    template <typename T> T *find(const QString &tag = {})
    {
        return static_cast<T *>(findErased(key<T>(tag), typeName<T>()));
    }

    template <typename T> bool isRegistered(const QString &tag = {}) const { return m_entries.contains(key<T>(tag)); }

    // True when the entry holds a live instance (a lazy entry not built yet gives false).
    template <typename T> bool isBuilt(const QString &tag = {}) const
    {
        const auto it = m_entries.constFind(key<T>(tag));
        return it != m_entries.cend() && it->instance;
    }

    // Disposes the instance (close hook); a re-creatable entry keeps its builder.
    template <typename T> void remove(const QString &tag = {}) { dispose(key<T>(tag)); }

    // Where ready hooks are scheduled: App sets "after the next frame of the window";
    // without it, the next event-loop turn.
    void setFrameScheduler(std::function<void(std::function<void()>)> scheduler);

    // Disposes everything (tests).
    void clear();

    // Called by ViewScope.
    void viewClosed(ViewScope *view);

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator==(const Key &other) const { return type == other.type && tag == other.tag; }
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.type.hash_code(), key.tag); }

    using Builder = std::function<std::pair<std::shared_ptr<void>, Lifecycle *>()>;
    struct Entry {
        std::shared_ptr<void> instance;
        Lifecycle *hooks = nullptr;
        Builder builder;
        bool lazy = false;
        bool recreatable = false;
        ViewScope *owner = nullptr;
    };

    template <typename T> static Key key(const QString &tag) { return Key {std::type_index(typeid(T)), tag}; }
    template <typename T> static Lifecycle *hooksOf(T *object)
    {
        if constexpr (std::is_base_of_v<Lifecycle, T>)
            return object;
        else
            return nullptr;
    }
    template <typename T> static QString typeName() { return demangle(typeid(T).name()); }
    static QString demangle(const char *name);

    void store(const Key &key, Entry entry);
    void created(const Key &key);
    void *findErased(const Key &key, const QString &name);
    static std::string notRegistered(const Key &key, const QString &name);
    void dispose(const Key &key);

    QHash<Key, Entry> m_entries;
    std::function<void(std::function<void()>)> m_frameScheduler;
};

// Shorthand for lookups: Registry::find<AuthService>().
namespace Registry {
template <typename T> T *find(const QString &tag = {})
{
    return ServiceRegistry::instance().find<T>(tag);
}
} // namespace Registry
