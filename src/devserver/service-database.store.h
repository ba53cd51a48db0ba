#pragma once

#include "core/database/sqlite.h"

#include <QString>
#include <mutex>

namespace devserver {

// The server's metadata (accounts, clients, grants, tokens, sites, download links) in one
// SQLite file. httplib runs handlers on many threads, so every use goes through with(),
// which holds the one connection's lock for the length of the call.
class ServiceDatabase {
public:
    explicit ServiceDatabase(const QString &path);

    // True when the file did not exist before this start (a new data folder).
    bool isNew() const { return m_isNew; }

    template <typename F> auto with(F &&work)
    {
        std::lock_guard lock(m_mutex);
        return work(m_connection);
    }

private:
    std::recursive_mutex m_mutex;
    bool m_isNew = false;
    sqlite::Connection m_connection;
};

} // namespace devserver
