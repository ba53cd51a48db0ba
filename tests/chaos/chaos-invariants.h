#pragma once

#include "written-versions.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The folders a run looks at: where given-up work may go, and the folders nothing may write
// to. The websites' own folders are told to the invariants one by one (they come and go).
struct ChaosPlaces {
    QString root; // the local root folder: holds the site folders and nothing else of ours
    QString trash; // <XDG_DATA_HOME>/Trash/files
    QString replaced; // the app's replaced/ store
    QString sentinel; // the current folder of the run and of every command it starts
    QString home;
};

// What a transfer step set out to do, so its outcome can be held against what it reported.
struct TransferClaim {
    QString flow;
    QString siteFolder;
    QString serviceFolder; // <server data>/sites/<pid>
    bool toService = false;
    QStringList paths; // empty: the whole website
    QHash<QString, QByteArray> localBefore; // path → MD5
    QHash<QString, QByteArray> serviceBefore;
    QSet<QString> touchedDuring; // paths edited while it ran: their outcome is open
};

// The original place an info file of the trash names (its Path=, decoded); empty without one.
QString trashInfoPath(const QString &infoFile);

// The invariants of a run; each check returns what it found wrong (empty: all held).
class ChaosInvariants {
public:
    explicit ChaosInvariants(ChaosPlaces places);

    // A website of the run: its folder on this computer (empty while it is not downloaded) and
    // where the reference server keeps its files.
    void setSite(const QString &pid, const QString &siteFolder, const QString &serviceFolder);

    // After every step: each wanted version exists in a site folder, on the service, in the
    // trash or in replaced/; the current folder stays empty; the home folder and the root gain
    // nothing but the app's folders and the site folders.
    QStringList afterStep(const WrittenVersions &versions);
    // A success toast means the paths hold what the transfer meant to move.
    QStringList outcome(const TransferClaim &claim, const QStringList &newToasts);
    // After the final reconciliation: each site folder equals the service byte for byte and no
    // temporary of ours is left in the root.
    QStringList reconciled();

    // The user chose to keep both versions of path as they are ("cancel sync"): the final
    // comparison accepts them as long as neither side changed since.
    void acceptDifference(
        const QString &siteFolder, const QString &path, const QByteArray &localHash, const QByteArray &serviceHash);

    // path → MD5 of every file below folder (hidden ones too), relative to it.
    QHash<QString, QByteArray> hashesBelow(const QString &folder);
    const ChaosPlaces &places() const { return m_places; }

private:
    struct Cached {
        qint64 size = -1;
        QDateTime modified;
        QByteArray hash;
    };
    QByteArray hashOf(const QString &path);

    struct SitePlaces {
        QString siteFolder;
        QString serviceFolder;
    };
    ChaosPlaces m_places;
    QHash<QString, SitePlaces> m_sites; // by pid
    QStringList m_homeEntries;
    QHash<QString, Cached> m_cache;
    QHash<QString, QPair<QByteArray, QByteArray>> m_acceptedDifferences;
    QSet<QString> m_checkedTrashInfos;
};
