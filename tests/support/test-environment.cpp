/*
 * Moves the process's per-user folders into one temporary directory and finds the source, build
 * and screenshot folders through environment variables. The constructor changes the environment of
 * the whole process, so it has to run before anything reads and keeps those paths.
 */
#include "test-environment.h"

#include <QDir>

TestEnvironment::TestEnvironment()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("cache"));
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toUtf8());
    // A value inherited from the calling shell would otherwise carry over into the tests.
    qunsetenv("VANTLE_ENV_FILE");
}

QString TestEnvironment::home() const
{
    return m_dir.path() + QStringLiteral("/home");
}

QString sourceDir()
{
    const QByteArray dir = qgetenv("VANTLE_SOURCE_DIR");
    // Unset and empty variables both count as empty here, so either one falls back to the current
    // folder.
    return dir.isEmpty() ? QDir::currentPath() : QString::fromUtf8(dir);
}

QString buildDir()
{
    const QByteArray dir = qgetenv("VANTLE_BUILD_DIR");
    return dir.isEmpty() ? QDir::currentPath() : QString::fromUtf8(dir);
}

QString screenshotsDir()
{
    const QByteArray dir = qgetenv("VANTLE_SCREENSHOTS_DIR");
    const QString path = dir.isEmpty() ? buildDir() + QStringLiteral("/screenshots") : QString::fromUtf8(dir);
    QDir().mkpath(path);
    return path;
}
