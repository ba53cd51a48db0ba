/*
 * Keeps text and boolean preferences in a JSON file through a custom QSettings format. The
 * enum-based coroutines translate their key with storedName and call the literal-key methods,
 * which do the work. Every accepted change is written out by flush before the changed signal goes
 * out, so listeners run after the write attempt.
 */
#include "core/shared-preferences/shared-preferences.service.h"

#include "core/errors/app-exception.h"
#include "core/files/user-only-files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {
bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // A blank file counts as a store without keys, whereas broken JSON or an array at the root is
    // a format error.
    if (bytes.trimmed().isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    map = document.object().toVariantMap();
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    return device.write(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson()) >= 0;
}

QSettings::Format jsonFormat()
{
    // Each registerFormat call uses up one of Qt's limited custom format slots, so the static
    // registers it once per process.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

[[noreturn]] void wrongKind(const QString &key, const char *expected)
{
    throw AppException::raised(QStringLiteral("Preference %1 is not a %2").arg(key, QString::fromLatin1(expected)));
}
} // namespace

SharedPreferencesService::SharedPreferencesService(const QString &path)
{
    const QString file = path.isEmpty() ? defaultPath() : path;
    UserOnlyFiles::makeFolder(QFileInfo(file).absolutePath());
    UserOnlyFiles::restrict(file);
    m_settings = std::make_unique<QSettings>(file, jsonFormat());
}

QCoro::Task<std::unique_ptr<SharedPreferencesService>> SharedPreferencesService::init()
{
    co_return std::make_unique<SharedPreferencesService>();
}

std::optional<QString> SharedPreferencesService::stringValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    // A missing key gives an invalid QVariant, which keeps "never stored" apart from a stored
    // empty text.
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        wrongKind(key, "text");
    return value.toString();
}

std::optional<bool> SharedPreferencesService::boolValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    // Checked before toBool, which would convert: the text "true" in the file throws instead of
    // reading as true.
    if (value.typeId() != QMetaType::Bool)
        wrongKind(key, "boolean");
    return value.toBool();
}

bool SharedPreferencesService::save(const QString &key, const QVariant &value)
{
    const int kind = value.typeId();
    // Tested before anything is touched, so a rejected value leaves the store as it was and emits
    // nothing.
    if (kind != QMetaType::QString && kind != QMetaType::Bool)
        return false;
    m_settings->setValue(key, value);
    const bool ok = flush();
    // Sent even when the flush failed, because m_settings already holds the new value; the result
    // tells the caller about the file.
    Q_EMIT changed(key);
    return ok;
}

bool SharedPreferencesService::removeKey(const QString &key)
{
    m_settings->remove(key);
    const bool ok = flush();
    Q_EMIT changed(key);
    return ok;
}

bool SharedPreferencesService::flush()
{
    m_settings->sync();
    // The file is written anew by every sync and only its folder keeps others out meanwhile.
    UserOnlyFiles::restrict(m_settings->fileName());
    return m_settings->status() == QSettings::NoError;
}

QCoro::Task<std::optional<QString>> SharedPreferencesService::getString(SharedPreferencesConstants key) const
{
    // If the value has the wrong kind, the exception is kept in the task and surfaces where the
    // caller awaits it.
    co_return stringValue(storedName(key));
}

QCoro::Task<std::optional<bool>> SharedPreferencesService::getBool(SharedPreferencesConstants key) const
{
    co_return boolValue(storedName(key));
}

QCoro::Task<bool> SharedPreferencesService::saveData(SharedPreferencesConstants key, QVariant value)
{
    co_return save(storedName(key), value);
}

QCoro::Task<bool> SharedPreferencesService::remove(SharedPreferencesConstants key)
{
    co_return removeKey(storedName(key));
}

QCoro::Task<bool> SharedPreferencesService::clear()
{
    // The keys are collected first because none are left to announce after clear(); three stored
    // keys give one flush and then three signals.
    const QStringList keys = m_settings->allKeys();
    m_settings->clear();
    const bool ok = flush();
    for (const QString &key : keys)
        Q_EMIT changed(key);
    co_return ok;
}
