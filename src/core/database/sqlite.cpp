/*
 * Wraps SQLite handles in owning objects and turns failing result codes into AppException. A
 * Connection owns the database handle; a Statement compiled from it is bound, stepped and read,
 * and reports errors through that Connection, whose address it keeps. The Connection must
 * therefore stay in place while its statements are in use. A Transaction brackets several
 * statements and undoes them unless commit is reached.
 */
#include "core/database/sqlite.h"

#include <sqlite3.h>

namespace sqlite {

namespace {
// With a handle the text is that of its latest error, so this must run before another SQLite call
// on the connection replaces it. Without one, only the generic text for the code is available.
[[noreturn]] void throwError(sqlite3 *db, int code)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw AppException::withText(QStringLiteral("SqliteException(%1): %2").arg(code).arg(QString::fromUtf8(message)));
}
} // namespace

Connection::Connection(const QString &path)
{
    // NOMUTEX turns off SQLite's own locking of the connection, so callers must never use it from
    // two threads at once.
    const int code = sqlite3_open_v2(
        path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message must be copied
        // before the handle is closed, and the close must happen here because a throwing
        // constructor gets no destructor call.
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw AppException::withText(QStringLiteral("SqliteException(%1): %2").arg(code).arg(message));
    }
    // Errors now carry the specific code, for example 2067 for a unique constraint instead of the
    // general 19.
    sqlite3_extended_result_codes(m_db, 1);
    // A lock held by another connection is retried for up to 5000 ms before a call fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
}

Connection::~Connection()
{
    close();
}

Connection::Connection(Connection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    // Without this check a self-move would close the handle it is meant to keep.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

void Connection::close()
{
    if (m_db) {
        // The v2 close tolerates statements that are not finalised yet: SQLite frees the
        // connection once the last of them is gone.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::fail(int code) const
{
    throwError(m_db, code);
}

// Statements run in order and stop at the first failure; outside a transaction, the earlier ones
// stay in effect.
void Connection::exec(const QString &sql)
{
    char *error = nullptr;
    const int code = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(code));
        // SQLite allocated the text, so it is released with sqlite3_free, after the copy and
        // before the throw.
        sqlite3_free(error);
        throw AppException::withText(QStringLiteral("SqliteException(%1): %2").arg(code).arg(message));
    }
}

Statement Connection::prepare(const QString &sql)
{
    return Statement(*this, sql);
}

QVariant Connection::scalar(const QString &sql)
{
    Statement statement(*this, sql);
    // A NULL in the first column also gives an invalid QVariant, so the result does not tell it
    // from a missing row.
    return statement.step() ? statement.value(0) : QVariant();
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

Statement::Statement(Connection &connection, const QString &sql)
    : m_connection(&connection)
{
    if (!connection.isOpen())
        throw AppException::raised(QStringLiteral("Database is closed"));
    const QByteArray utf8 = sql.toUtf8();
    // No tail pointer is passed, so only the first statement in the text is compiled; exec is the
    // call for several.
    const int code
        = sqlite3_prepare_v2(connection.handle(), utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, nullptr);
    if (code != SQLITE_OK)
        connection.fail(code);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_connection(other.m_connection)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

// Binding fails for an index out of range or a statement that has been stepped and not reset.
#define VANTLE_CHECK_BIND(call)                                                                                        \
    do {                                                                                                               \
        const int code = (call);                                                                                       \
        if (code != SQLITE_OK)                                                                                         \
            m_connection->fail(code);                                                                                  \
    } while (false)

Statement &Statement::bindNull(int index)
{
    VANTLE_CHECK_BIND(sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    VANTLE_CHECK_BIND(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    VANTLE_CHECK_BIND(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed on
    // return.
    VANTLE_CHECK_BIND(
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bind(int index, const QByteArray &blob)
{
    VANTLE_CHECK_BIND(
        sqlite3_bind_blob(m_stmt, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
    return *this;
}

#undef VANTLE_CHECK_BIND

// Bools are stored as integers, so true is written as 1 and value() reads it back as a qint64.
// Types not listed are stored as their string form.
Statement &Statement::bind(int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return bind(index, value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return bind(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bind(index, value.toDouble());
    case QMetaType::QByteArray:
        return bind(index, value.toByteArray());
    default:
        return bind(index, value.toString());
    }
}

bool Statement::step()
{
    const int code = sqlite3_step(m_stmt);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Resetting ends the failed run and its hold on the database. SQLite keeps the step's error on
    // the connection, so fail still finds the message.
    sqlite3_reset(m_stmt);
    m_connection->fail(code);
}

void Statement::run()
{
    while (step()) { }
    // Bindings are cleared too, so each parameter must be bound again before the next run; one
    // left out is NULL.
    reset();
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::text(int column) const
{
    // The text is fetched before its byte count because the fetch may convert the value and change
    // its length. NULL reads as an empty string, so isNull is needed to tell them apart.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

QVariant Statement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return int64(column);
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return blob(column);
    default:
        return {};
    }
}

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through a batch. SQLite refuses a BEGIN inside an open transaction, so these guards
    // cannot be nested.
    m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    // Calls SQLite directly because exec could throw from a destructor. The result is ignored, as
    // SQLite may already have rolled back after an error.
    if (!m_done && m_connection.isOpen())
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_connection.exec(QStringLiteral("COMMIT"));
    // Set only after COMMIT succeeds, so a failed commit is still rolled back by the destructor.
    m_done = true;
}

} // namespace sqlite
