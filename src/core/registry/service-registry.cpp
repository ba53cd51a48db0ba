/*
 * Keeps the table of registered objects and the list of open views, and ties the two together.
 * findErased builds a lazy entry on its first lookup and records the innermost open view as its
 * owner; closing that view calls viewClosed, which disposes what it owns. Hooks and builders may
 * call back into the registry, so the table is brought into a consistent state before a close hook
 * runs, and iterators are not used across such calls.
 */
#include "core/registry/service-registry.h"

#include <QPointer>
#include <QTimer>
#include <QVector>
#include <cxxabi.h>
#include <stdexcept>

namespace {
QVector<ViewScope *> &openViews()
{
    static QVector<ViewScope *> views;
    return views;
}
} // namespace

ViewScope::ViewScope(QString name)
    : m_name(std::move(name))
{
    openViews().append(this);
}

ViewScope::~ViewScope()
{
    close();
}

void ViewScope::close()
{
    if (!m_open)
        return;
    // The view is marked closed and taken off the list before anything is disposed. A close hook
    // that calls close() again returns at once, and a lazy object built by a hook does not get
    // this view as its owner.
    m_open = false;
    openViews().removeAll(this);
    ServiceRegistry::instance().viewClosed(this);
}

ViewScope *ViewScope::current()
{
    return openViews().isEmpty() ? nullptr : openViews().constLast();
}

ServiceRegistry &ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

QString ServiceRegistry::demangle(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    // __cxa_demangle allocates the text with malloc, so it must be released with free, which
    // accepts nullptr after a failure.
    std::free(readable);
    return result;
}

void ServiceRegistry::setFrameScheduler(std::function<void(std::function<void()>)> scheduler)
{
    m_frameScheduler = std::move(scheduler);
}

void ServiceRegistry::store(const Key &key, Entry entry)
{
    // The old object's close hook runs before the new entry goes in. A re-creatable entry survives
    // dispose, and the insert below then replaces it, builder included.
    if (m_entries.contains(key))
        dispose(key);
    m_entries.insert(key, std::move(entry));
}

void ServiceRegistry::created(const Key &key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend() || !it->hooks)
        return;
    // Copies, taken before the hook runs: a hook that registers other entries can make the
    // table grow and move every entry.
    Lifecycle *hooks = it->hooks;
    std::weak_ptr<void> alive = it->instance;
    hooks->onInit();
    // The ready hook must not run on an object that was disposed in the meantime.
    auto ready = [alive, hooks] {
        if (!alive.expired())
            hooks->onReady();
    };
    if (m_frameScheduler)
        m_frameScheduler(std::move(ready));
    else
        QTimer::singleShot(0, std::move(ready));
}

void *ServiceRegistry::findErased(const Key &key, const QString &name)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || (!it->instance && !it->builder))
        throw std::logic_error(notRegistered(key, name));
    if (it->instance)
        return it->instance.get();
    // The builder runs from a copy and the entry is looked up again afterwards: a builder
    // that registers other entries can make the table grow and move every entry.
    const Builder builder = it->builder;
    auto [instance, hooks] = builder();
    it = m_entries.find(key);
    if (it == m_entries.end())
        throw std::logic_error(notRegistered(key, name));
    void *object = instance.get();
    it->instance = std::move(instance);
    it->hooks = hooks;
    // Null when no view is open; viewClosed never matches such an entry, so the object stays until
    // it is removed or replaced.
    it->owner = ViewScope::current();
    created(key);
    return object;
}

std::string ServiceRegistry::notRegistered(const Key &key, const QString &name)
{
    return QStringLiteral("ServiceRegistry: %1%2 is not registered")
        .arg(name, key.tag.isEmpty() ? QString() : QStringLiteral(" (tag \"%1\")").arg(key.tag))
        .toStdString();
}

void ServiceRegistry::dispose(const Key &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // The object is moved out so that it outlives its entry: the close hook still runs on a live
    // object, which is released when this function returns.
    std::shared_ptr<void> instance = std::move(it->instance);
    Lifecycle *hooks = std::exchange(it->hooks, nullptr);
    it->owner = nullptr;
    if (!(it->lazy && it->recreatable))
        m_entries.erase(it);
    if (hooks && instance)
        hooks->onClose();
}

void ServiceRegistry::viewClosed(ViewScope *view)
{
    // The keys are collected first because dispose erases entries, which would break the
    // iteration.
    QList<Key> owned;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->owner == view && it->instance)
            owned << it.key();
    for (const Key &key : owned)
        dispose(key);
}

void ServiceRegistry::clear()
{
    const QList<Key> keys = m_entries.keys();
    for (const Key &key : keys)
        dispose(key);
    // Drops the re-creatable entries, which dispose leaves in the table with their builders.
    m_entries.clear();
}
