#pragma once

// A small RAII layer over the SQLite C API: a connection, prepared statements with
// typed binds and reads, and a transaction guard. Every failure throws an
// AppException carrying SQLite's own message.

#include "core/errors/app-exception.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

class Statement;

class Connection {
public:
    Connection() = default;
    // Opens (and creates) the database file; throws when it cannot.
    explicit Connection(const QString &path);
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    void close();
    // Runs one or more statements that return no rows.
    void exec(const QString &sql);
    Statement prepare(const QString &sql);
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;
    sqlite3 *handle() const { return m_db; }

    // Throws the connection's current error with the given result code.
    [[noreturn]] void fail(int code) const;

private:
    sqlite3 *m_db = nullptr;
};

class Statement {
public:
    Statement(Connection &connection, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    Statement &bindNull(int index);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    Statement &bind(int index, bool value) { return bind(index, static_cast<qint64>(value ? 1 : 0)); }
    Statement &bind(int index, double value);
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const char *value) { return bind(index, QString::fromUtf8(value)); }
    Statement &bind(int index, const QByteArray &blob);
    // Binds a QVariant by its kind; an invalid or null QVariant binds NULL.
    Statement &bind(int index, const QVariant &value);
    template <typename T> Statement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows, then resets it for reuse.
    void run();
    // Resets the statement and clears its bindings so it can run again.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The column as a QVariant of its stored kind (NULL gives an invalid QVariant).
    QVariant value(int column) const;

private:
    Connection *m_connection;
    sqlite3_stmt *m_stmt = nullptr;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_done = false;
};

} // namespace sqlite
