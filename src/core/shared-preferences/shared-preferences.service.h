#pragma once

#include "core/shared-preferences/shared-preferences-constants.h"

#include <QObject>
#include <QSettings>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The per-user key-value store of preferences. Values keep their kind (text or
// boolean) across restarts: the store is a JSON file in the app's config folder.
class SharedPreferencesService : public QObject {
    Q_OBJECT
public:
    // Opens the store at `path`, or at the per-user default location when empty.
    explicit SharedPreferencesService(const QString &path = {});

    static QCoro::Task<std::unique_ptr<SharedPreferencesService>> init();

    // The stored value, or nothing. A value of another kind than asked for throws.
    QCoro::Task<std::optional<QString>> getString(SharedPreferencesConstants key) const;
    QCoro::Task<std::optional<bool>> getBool(SharedPreferencesConstants key) const;
    // Text and booleans are stored as such; any other kind is not stored and gives false.
    QCoro::Task<bool> saveData(SharedPreferencesConstants key, QVariant value);
    QCoro::Task<bool> remove(SharedPreferencesConstants key);

    // The same under a literal key ("userAvatarUrl").
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    bool save(const QString &key, const QVariant &value);
    bool removeKey(const QString &key);

    // Empties the whole store (sign-out).
    QCoro::Task<bool> clear();

    QString filePath() const { return m_settings->fileName(); }

Q_SIGNALS:
    void changed(const QString &storedName);

private:
    bool flush();
    std::unique_ptr<QSettings> m_settings;
};
