/*
 * Unpacks website zips on one worker thread, one at a time and in the order they were queued.
 * m_mutex guards the queue, m_running and m_stopping, and m_changed wakes both the worker and
 * drain.
 */
#include "archive-jobs.service.h"

#include "core/logging/app-logger.h"
#include "site-archive.h"
#include "site-files.store.h"

#include <QDir>
#include <QFile>

namespace devserver {

// The thread starts here and uses the other members at once, so m_worker must be declared after
// those that run() needs.
ArchiveJobs::ArchiveJobs(
    SiteFilesStore &files, std::atomic<int> &delayMs, std::function<void(qint64, QString)> onUnpacked)
    : m_files(files)
    , m_delayMs(delayMs)
    , m_onUnpacked(std::move(onUnpacked))
    , m_worker([this] { run(); })
{
}

// join() lets a running job finish; jobs still queued are not unpacked, only their zips deleted.
ArchiveJobs::~ArchiveJobs()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_worker.join();
    for (const Job &job : m_jobs)
        QFile::remove(job.zipPath);
}

// Takes over the zip, which is deleted later. The delay is read now, so changing it does not move
// jobs already queued.
void ArchiveJobs::enqueue(qint64 siteId, const QString &pid, const QString &zipPath)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(
            {siteId, pid, zipPath, std::chrono::steady_clock::now() + std::chrono::milliseconds(m_delayMs.load())});
    }
    m_changed.notify_all();
}

void ArchiveJobs::drain()
{
    std::unique_lock lock(m_mutex);
    // A job leaves the queue before it is unpacked, so an empty queue alone does not mean the work
    // is done.
    m_changed.wait(lock, [this] { return m_stopping || (m_jobs.empty() && m_running == 0); });
}

void ArchiveJobs::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_jobs.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto due = m_jobs.front().due;
        if (std::chrono::steady_clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        ++m_running;
        // Released so that enqueue does not wait for a whole unpack.
        lock.unlock();
        unpack(job);
        lock.lock();
        --m_running;
        m_changed.notify_all();
    }
}

void ArchiveJobs::unpack(const Job &job)
{
    const QString staging = m_files.newScratchPath(QStringLiteral(".unpack"));
    const int written
        = SiteArchive::unpack(job.zipPath, staging, [this](const QString &path) { return m_files.storedPath(path); });
    QFile::remove(job.zipPath);
    if (written < 0 || !m_files.swapIn(job.pid, staging)) {
        QDir(staging).removeRecursively();
        AppLogger::log(QStringLiteral("ArchiveJobs.unpack failed"), {{QStringLiteral("pid"), job.pid}});
        return;
    }
    AppLogger::log(QStringLiteral("ArchiveJobs.unpack done"),
        {{QStringLiteral("pid"), job.pid}, {QStringLiteral("files"), written}});
    // Runs on the worker thread while the job still counts as running, so calling drain from it
    // would wait for itself.
    m_onUnpacked(job.siteId, job.pid);
}

} // namespace devserver
