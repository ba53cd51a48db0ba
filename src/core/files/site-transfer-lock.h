#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

// One transfer per website at a time across our processes: the window app and the command
// line work on the same database and folders, and two uploads or downloads of one website at
// once would write over each other's files and snapshots. A file lock per website in the data
// folder is held for as long as an operation on the website runs; the lock ends with the
// process, however it ends. Within one process the lock is shared: the command line holds it
// for its whole command, and the workflows it runs take the same one.
class SiteTransferLock {
public:
    ~SiteTransferLock();
    SiteTransferLock(const SiteTransferLock &) = delete;
    SiteTransferLock &operator=(const SiteTransferLock &) = delete;

    // The website's lock, or nothing while another process holds it.
    static std::shared_ptr<SiteTransferLock> tryAcquire(qint64 siteId);
    // Whether this process holds the website's lock now (its writes into the folder are ours).
    static bool isHeldHere(qint64 siteId);
    // What the other side is told.
    static QString busyText();
    // <the app's data folder>/locks, the same for the app and the command line.
    static QString folder();

private:
    SiteTransferLock(qint64 siteId, int fd);

    qint64 m_siteId;
    int m_fd;
};
