#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The packaged environment file: "KEY=value" lines read once at start-up.
// VANTLE_ENV_FILE names a file that replaces the packaged one (development, tests).
class DotEnv {
public:
    // The process-wide values; empty until load() ran.
    static DotEnv &instance();

    // Loads the packaged file (or VANTLE_ENV_FILE). Any failure leaves every key absent.
    void load();
    void loadFromText(const QString &text);
    void clear() { m_values.clear(); }

    std::optional<QString> value(const QString &key) const;

    static QHash<QString, QString> parse(const QString &text);

private:
    QHash<QString, QString> m_values;
};
