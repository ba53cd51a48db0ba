#include "core/sync/change-rule.h"
#include "test-environment.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

// One path on its three sides; "" is no file.
struct PathState {
    QString snapshotLocal;
    QString snapshotRemote;
    QString local;
    QString remote;

    QString describe() const
    {
        return QStringLiteral("row %1/%2, local %3, remote %4")
            .arg(snapshotLocal, snapshotRemote, local.isEmpty() ? QStringLiteral("-") : local,
                remote.isEmpty() ? QStringLiteral("-") : remote);
    }
};

using Trees = QMap<QString, PathState>;

// A random website and what became of it on both sides since it was last in step: one tree,
// perturbed once for this computer and once for the service; some edits are the same on both.
class RandomTrees {
public:
    explicit RandomTrees(quint32 seed)
        : m_random(seed)
    {
    }

    Trees next()
    {
        Trees trees;
        const int files = 1 + int(m_random.bounded(12));
        for (int i = 0; i < files; ++i) {
            const QString path = QStringLiteral("d%1/f%2.html").arg(m_random.bounded(3)).arg(i);
            PathState state;
            if (chance(80)) { // synchronised before
                state.snapshotLocal = content();
                // Rows from before remote hashes were kept, and services that change what they store.
                state.snapshotRemote = chance(10) ? QString() : chance(10) ? content() : state.snapshotLocal;
                state.local = state.snapshotLocal;
                state.remote = state.snapshotRemote.isEmpty() ? state.snapshotLocal : state.snapshotRemote;
            }
            const QString shared = content();
            perturb(state.local, shared);
            perturb(state.remote, shared);
            trees.insert(path, state);
        }
        return trees;
    }

    bool chance(int percent) { return int(m_random.bounded(100)) < percent; }

private:
    QString content() { return QStringLiteral("h%1").arg(m_random.bounded(1000000)); }

    // Leaves, edits (sometimes to the edit the other side makes too), deletes or creates.
    void perturb(QString &side, const QString &shared)
    {
        const int roll = int(m_random.bounded(100));
        if (side.isEmpty())
            side = roll < 50 ? QString() : roll < 75 ? shared : content();
        else if (roll < 45)
            return;
        else if (roll < 65)
            side = content();
        else if (roll < 80)
            side = shared;
        else
            side.clear();
    }

    QRandomGenerator m_random;
};

HashCollection collectionOf(const Trees &trees)
{
    HashCollection hashes;
    for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
        if (!it->snapshotLocal.isEmpty() || !it->snapshotRemote.isEmpty()) {
            hashes.setSnapshot(it.key(), it->snapshotLocal, it->snapshotRemote);
        }
        if (!it->local.isEmpty())
            hashes.setLocal(it.key(), it->local);
        if (!it->remote.isEmpty())
            hashes.setRemote(it.key(), it->remote);
    }
    return hashes;
}

// What the transfers do with a path moved in one direction: both sides and the row end equal,
// or the row goes with the file.
void moveToward(PathState &state, bool upload)
{
    const QString content = upload ? state.local : state.remote;
    state.local = state.remote = state.snapshotLocal = state.snapshotRemote = content;
}

} // namespace

class PlannerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Seeded random trees through the delta computation: each path is classified once, a path
    // changed differently on both sides is a conflict, never a one-sided change, and moving every
    // change in its direction (a conflict either way) leaves nothing to report.
    void randomTreesKeepTheInvariants_data()
    {
        QTest::addColumn<bool>("removeRemoteOnLocalDelete");
        QTest::newRow("local deletions travel") << true;
        QTest::newRow("local deletions stay local") << false;
    }

    void randomTreesKeepTheInvariants()
    {
        QFETCH(bool, removeRemoteOnLocalDelete);
        const SyncOptions options {removeRemoteOnLocalDelete};
        for (quint32 seed = 1; seed <= 3000; ++seed) {
            RandomTrees random(seed);
            Trees trees = random.next();
            const SyncResult result = ChangeRule::classify(collectionOf(trees), options);
            const auto fail = [&](const QString &path, const QString &what) {
                return QStringLiteral("seed %1, %2: %3 (%4)")
                    .arg(seed)
                    .arg(path, what, trees.value(path).describe())
                    .toLocal8Bit();
            };

            QSet<QString> seen;
            for (const SyncDelta &delta : result.deltas()) {
                QVERIFY2(trees.contains(delta.path), fail(delta.path, "an unknown path").constData());
                QVERIFY2(!seen.contains(delta.path), fail(delta.path, "classified twice").constData());
                seen.insert(delta.path);
            }
            for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
                const PathState &state = *it;
                const bool localDeleted = state.local.isEmpty() && !state.snapshotLocal.isEmpty();
                const bool localChanged
                    = state.local != state.snapshotLocal && (removeRemoteOnLocalDelete || !localDeleted);
                const bool remoteChanged = state.remote != state.snapshotRemote;
                if (localChanged && remoteChanged && state.local != state.remote) {
                    const auto delta = std::find_if(result.deltas().cbegin(), result.deltas().cend(),
                        [&](const SyncDelta &d) { return d.path == it.key(); });
                    QVERIFY2(delta != result.deltas().cend() && delta->type == FileChangeType::conflict,
                        fail(it.key(),
                            delta == result.deltas().cend() ? QStringLiteral("changed on both sides, not reported")
                                                            : "changed on both sides, " + toString(delta->type))
                            .constData());
                }
            }

            for (const SyncDelta &delta : result.deltas()) {
                const bool upload = delta.type == FileChangeType::conflict ? random.chance(50)
                                                                           : result.localPaths().contains(delta.path);
                moveToward(trees[delta.path], upload);
            }
            const SyncResult after = ChangeRule::classify(collectionOf(trees), options);
            QVERIFY2(after.isEmpty(),
                fail(after.isEmpty() ? QString() : after.deltas().first().path, "still differs after the transfers")
                    .constData());
        }
    }
};

VANTLE_TEST_MAIN(PlannerTest)
#include "planner.test.moc"
