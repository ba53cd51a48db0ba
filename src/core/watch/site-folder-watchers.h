#pragma once

#include "core/models/site.model.h"
#include "core/watch/folder-watcher.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QTimer;

// One folder watcher per downloaded website, and the answer to the periodic local check's
// question "which websites must be listed now?": a website whose watcher is healthy only when
// its folder changed, every website once per safety-net period (for file systems that send no
// events), and a website without a working watcher every time, as before there were watchers.
// A burst of changes is told once, after a quiet moment. Changes made while this process
// transfers the website (its transfer lock is held here) are ours: they start no check of
// their own; the transfer's end refreshes the website, and the next periodic check lists it.
class SiteFolderWatchers : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Off: no watchers; every check lists every website.
        bool enabled = true;
        std::chrono::milliseconds quietPeriod {150};
        std::chrono::milliseconds safetyNet {std::chrono::seconds(60)};
        FolderWatcher::Options watcher {};
    };

    explicit SiteFolderWatchers(Options options, QObject *parent = nullptr);
    ~SiteFolderWatchers() override;

    // Watches the folders of the downloaded websites among sites and stops watching the others.
    void watch(const QList<SiteModel> &sites);

    // Called as a local check begins: decides whether this one is the safety net.
    void beginPass();
    // Whether the check that began must list this website; forgets the changes it was told of.
    bool needsCheck(qint64 siteId);
    // Whether a website's change was told and no check has listed it since.
    bool hasPendingChanges() const;

    // The website's watcher, or null (disabled, not downloaded, or no watcher on this platform).
    FolderWatcher *watcher(qint64 siteId) const;

Q_SIGNALS:
    // The website's folder changed and has been quiet since.
    void siteChanged(qint64 siteId);

private:
    struct Site {
        QString folder;
        std::unique_ptr<FolderWatcher> watcher;
        std::unique_ptr<QTimer> quiet;
        bool changed = false; // since the last check that listed it
        bool told = false; // siteChanged was emitted for that change
    };
    void startWatcher(qint64 id, Site &site);
    void onChanged(qint64 id);

    Options m_options;
    std::map<qint64, Site> m_sites;
    bool m_fullPass = true;
    QElapsedTimer m_sinceFullPass;
};
