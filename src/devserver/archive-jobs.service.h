#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace devserver {

class SiteFilesStore;

// Unpacks uploaded archives after the answer has gone out, the way the real service
// does: one worker thread, jobs in arrival order, each held back by the unpack delay
// that was in force when it arrived.
class ArchiveJobs {
public:
    // onUnpacked(siteId, pid) runs after a site's content was swapped in.
    ArchiveJobs(SiteFilesStore &files, std::atomic<int> &delayMs, std::function<void(qint64, QString)> onUnpacked);
    ~ArchiveJobs();

    // Takes ownership of zipPath (a scratch file) and unpacks it into the site later.
    void enqueue(qint64 siteId, const QString &pid, const QString &zipPath);
    // Blocks until every job queued so far is done (shutdown and tests).
    void drain();

private:
    struct Job {
        qint64 siteId;
        QString pid;
        QString zipPath;
        std::chrono::steady_clock::time_point due;
    };
    void run();
    void unpack(const Job &job);

    SiteFilesStore &m_files;
    std::atomic<int> &m_delayMs;
    std::function<void(qint64, QString)> m_onUnpacked;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    int m_running = 0;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace devserver
