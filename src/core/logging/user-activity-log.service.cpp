/*
 * Appends one line per action to a current file, renames that file once it is old enough, and
 * deletes renamed files past their retention. After construction, file work runs on m_writer, a
 * pool of one thread, so writes, rotation and clean-up take turns instead of racing. The current
 * log's start time is kept in a small JSON file beside it, so its age survives a restart. init
 * prepares the folder and files before handing the service out, and rotationCheck then runs before
 * each entry is written.
 */
#include "core/logging/user-activity-log.service.h"

#include "core/config/dot-env.h"
#include "core/errors/app-exception.h"
#include "core/formats/iso-time.h"
#include "core/threads/background-work.h"
#include "core/threads/signal-stack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

namespace {
// Neither fixed name starts with "user-activity_", the prefix that marks rotated logs for the
// clean-up.
const QString currentName = QStringLiteral("user-activity.log");
const QString metaName = QStringLiteral("user-activity.log.meta");

QString defaultDirectory()
{
    QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    if (home.isEmpty())
        home = QDir::currentPath();
    return home + QStringLiteral("/VantleSync/logs");
}

// The logs tell which sites a person works on and when: readable by that person only,
// whatever the umask.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Without the execute bit the owner could not reach the files inside the folder.
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

bool ensurePrivateFolder(const QString &path)
{
    // mkpath also succeeds for a folder that exists, so an older folder has its permissions
    // narrowed too.
    return QDir().mkpath(path) && QFile::setPermissions(path, kPrivateFolder);
}

// Opens the file for appending, creating it user-only.
bool openPrivateForAppend(QFile &file)
{
    // The permissions given to open apply only when the file is created; the second call covers a
    // file that was already there.
    return file.open(QIODevice::WriteOnly | QIODevice::Append, kPrivateFile) && file.setPermissions(kPrivateFile);
}

std::optional<int> parseInt(const std::optional<QString> &text)
{
    // Absent, non-numeric and overflowing text all give no value, while blanks around a number are
    // accepted.
    bool ok = false;
    const int value = text.value_or(QString()).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// One entry is one line of the file, whatever an error text or a name from the service holds:
// support reads the log line by line, and a raw line break would let one entry pass for two.
QString oneLine(QString text)
{
    // Goes from the end because a replacement lengthens the text: only positions already visited
    // shift.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t unit = text.at(i).unicode();
        switch (unit) {
        case u'\n':
            text.replace(i, 1, QStringLiteral("\\n"));
            break;
        case u'\r':
            text.replace(i, 1, QStringLiteral("\\r"));
            break;
        case u'\v':
        case u'\f':
        case u'\u0085':
        case u'\u2028':
        case u'\u2029':
            text.replace(i, 1, QStringLiteral("\\u%1").arg(int(unit), 4, 16, QLatin1Char('0')));
            break;
        default:
            break;
        }
    }
    return text;
}
} // namespace

UserActivityLogService::Settings UserActivityLogService::Settings::fromEnvironment()
{
    const DotEnv &env = DotEnv::instance();
    // The directory and clock stay empty, which makes the constructor use the default folder and
    // the system time.
    return Settings {env.value(QStringLiteral("USER_LOG_ROTATION_HOURS")),
        env.value(QStringLiteral("USER_LOG_RETENTION_DAYS")), {}, {}};
}

int UserActivityLogService::parseRotationHours(const std::optional<QString> &text)
{
    // Absent or unreadable text gives 24; "0" is raised to 1 and "500" is lowered to 168.
    return std::clamp(parseInt(text.value_or(QStringLiteral("24"))).value_or(24), 1, 168);
}

int UserActivityLogService::parseRetentionDays(const std::optional<QString> &text)
{
    // "abc" gives 7 and "-3" gives 0, which turns deletion off.
    return std::max(0, parseInt(text.value_or(QStringLiteral("7"))).value_or(7));
}

UserActivityLogService::UserActivityLogService(Settings settings)
    : m_rotationHours(parseRotationHours(settings.rotationHours))
    , m_retentionDays(parseRetentionDays(settings.retentionDays))
    , m_directory(settings.directory.isEmpty() ? defaultDirectory() : settings.directory)
    , m_clock(settings.clock ? settings.clock : [] { return QDateTime::currentDateTime(); })
{
    // A single thread keeps file tasks from overlapping and runs them in the order they were
    // queued.
    m_writer.setMaxThreadCount(1);
    SignalStack::protectThreadsOf(m_writer);
}

UserActivityLogService::~UserActivityLogService()
{
    // Queued tasks use this object, so they must end before its members are destroyed.
    m_writer.waitForDone();
}

QCoro::Task<std::unique_ptr<UserActivityLogService>> UserActivityLogService::init()
{
    auto service = std::make_unique<UserActivityLogService>();
    auto preparing = service->prepare();
    co_await std::move(preparing);
    co_return service;
}

QCoro::Task<void> UserActivityLogService::prepare()
{
    // Errors here are not caught: a log that cannot be prepared ends start-up.
    auto preparing = runInBackground(
        [this] {
            if (!ensurePrivateFolder(m_directory))
                throw AppException::raised(QStringLiteral("Cannot create the log directory ") + m_directory);
            QFile current(m_directory + QLatin1Char('/') + currentName);
            // Opening creates the file if needed and shows at start-up whether it can be written.
            if (!openPrivateForAppend(current))
                throw AppException::withText(current.errorString());
            current.close();
            // An existing start time is kept; rewriting it at each start would put rotation off
            // again and again.
            if (!QFileInfo::exists(m_directory + QLatin1Char('/') + metaName))
                writeStartTime(now());
            deleteExpiredLogs(now());
        },
        &m_writer);
    co_await std::move(preparing);
}

QDateTime UserActivityLogService::now() const
{
    return m_clock();
}

QString UserActivityLogService::formatEntry(
    const QDateTime &localTime, const QString &action, const LogDetails &details)
{
    QString line
        = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" [") + action + QLatin1Char(']');
    if (!details.isEmpty()) {
        QStringList entries;
        for (const auto &[key, value] : details)
            entries << key + QLatin1Char('=') + logValueText(value);
        line += QLatin1Char(' ') + entries.join(QStringLiteral(" | "));
    }
    // Applied to the whole line, so the action, keys and values are all covered; the real line
    // break is added afterwards by logAction.
    return oneLine(std::move(line));
}

QCoro::Task<void> UserActivityLogService::logAction(QString action, LogDetails details)
{
    // Queued before the first suspension, so entries are written in call order.
    auto writing = runInBackground(
        [this, action, details] {
            try {
                // Read when the task runs, not when logAction is called. Rotation and the entry
                // share this one time, so an entry's stamp agrees with the file it goes to.
                const QDateTime at = now();
                QFile file(rotationCheck(at));
                if (!openPrivateForAppend(file))
                    return;
                file.write((formatEntry(at.toLocalTime(), action, details) + QLatin1Char('\n')).toUtf8());
                file.flush();
            } catch (...) {
                // Writing the activity log never fails the caller.
            }
        },
        &m_writer);
    co_await std::move(writing);
}

QCoro::Task<QString> UserActivityLogService::ensureCurrentLogFile()
{
    // Takes its turn behind entries already queued, so the path reflects any rotation they cause.
    auto ensuring = runInBackground([this] { return rotationCheck(now()); }, &m_writer);
    co_return co_await std::move(ensuring);
}

QCoro::Task<QString> UserActivityLogService::getCurrentLogPath()
{
    auto ensuring = ensureCurrentLogFile();
    co_return co_await std::move(ensuring);
}

std::optional<QDateTime> UserActivityLogService::readStartTime() const
{
    QFile file(m_directory + QLatin1Char('/') + metaName);
    // A missing file, broken JSON or a value of the wrong type all read as no start time, which
    // makes rotationCheck write a new one.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue startedAt = document.object().value(QStringLiteral("startedAt"));
    if (!startedAt.isString())
        return std::nullopt;
    return parseIsoText(startedAt.toString());
}

void UserActivityLogService::writeStartTime(const QDateTime &time)
{
    // The old file is replaced only on commit, so an interrupted write does not leave half a start
    // time.
    QSaveFile file(m_directory + QLatin1Char('/') + metaName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QJsonObject meta {{QStringLiteral("startedAt"), toIsoText(time.toUTC())}};
    file.write(QJsonDocument(meta).toJson(QJsonDocument::Compact));
    if (file.commit())
        QFile::setPermissions(file.fileName(), kPrivateFile);
}

QString UserActivityLogService::rotatedName(const QDateTime &startedAt) const
{
    const QString stamp = startedAt.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString base = m_directory + QStringLiteral("/user-activity_") + stamp;
    QString candidate = base + QStringLiteral(".log");
    // QFile::rename does not overwrite, so a taken name gets "-1", then "-2", until one is free.
    for (int number = 1; QFileInfo::exists(candidate); ++number)
        candidate = base + QStringLiteral("-%1.log").arg(number);
    return candidate;
}

QString UserActivityLogService::rotationCheck(const QDateTime &now)
{
    const QString current = m_directory + QLatin1Char('/') + currentName;
    const std::optional<QDateTime> startedAt = readStartTime();
    // Opens for appending, so a log whose start time was lost keeps its entries and only its age
    // starts again.
    const auto createCurrent = [&] {
        ensurePrivateFolder(m_directory);
        QFile file(current);
        if (openPrivateForAppend(file))
            file.close();
        writeStartTime(now);
    };
    // Otherwise age decides: at 24 hours the log is rotated once 86,400,000 ms or more have
    // passed.
    if (!QFileInfo::exists(current) || !startedAt) {
        createCurrent();
    } else if (startedAt->msecsTo(now) >= qint64(m_rotationHours) * 3600 * 1000) {
        // If the rename fails, the log and its start time stay as they are, so entries continue
        // there and the next check tries again.
        if (QFile::rename(current, rotatedName(*startedAt))) {
            deleteExpiredLogs(now);
            createCurrent();
        }
    }
    // Also runs when nothing was rotated, since older logs can expire between two rotations.
    deleteExpiredLogs(now);
    return current;
}

void UserActivityLogService::deleteExpiredLogs(const QDateTime &now)
{
    if (m_retentionDays == 0)
        return;
    const QDateTime cutOff = now.addDays(-m_retentionDays);
    const QFileInfoList files = QDir(m_directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &info : files) {
        const QString name = info.fileName();
        // Only regular files named like rotated logs qualify; the current log stays however old it
        // is.
        if (name == currentName || name == metaName || !name.startsWith(QStringLiteral("user-activity_"))
            || !name.endsWith(QStringLiteral(".log")) || info.isSymLink())
            continue;
        // Age counts from the last change to the file, not from the stamp in its name.
        if (info.lastModified() < cutOff)
            QFile::remove(info.absoluteFilePath());
    }
}
