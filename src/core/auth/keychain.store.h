#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The app's items in the system keychain (libsecret on Linux, Keychain on macOS).
// Secrets never go anywhere else: no insecure fallback file, no log line.
//
// The keychain cannot list an app's items, so the store keeps the names it wrote in
// one index item; removeAll() then deletes every item the app ever stored.
class KeychainStore {
public:
    explicit KeychainStore(QString serviceName = defaultServiceName());

    // "Vantle Sync", or VANTLE_KEYCHAIN_SERVICE when set (tests keep their items apart).
    static QString defaultServiceName();
    const QString &serviceName() const { return m_service; }

    // The item's text, or nothing when there is no such item. Other failures throw.
    QCoro::Task<std::optional<QString>> read(QString key) const;
    QCoro::Task<void> write(QString key, QString value) const;
    // Removing an item that does not exist is not an error.
    QCoro::Task<void> remove(QString key) const;
    QCoro::Task<void> removeAll() const;

private:
    QCoro::Task<QStringList> index() const;

    QString m_service;
};
