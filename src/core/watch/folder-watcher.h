#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Tells, as the operating system reports it, that something below one website folder changed
// that a listing of the website may see. Paths the listing leaves out (our temporaries, ignored
// files and folders) are filtered where that is cheap; a change it cannot place (a lost event
// queue) is told as a change. When it can no longer tell (the root went away, the system's
// watch limit was reached) it says so through its state, and the periodic check takes over.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    enum class State {
        starting,
        watching,
        limitReached, // the system has no watches left for this folder
        lost, // the root was removed, moved or unmounted
    };
    Q_ENUM(State)

    static constexpr int kDefaultWatchLimit = 8192;
    struct Options {
        // At most this many folders are watched; beyond it the watcher behaves as when the
        // system refuses a watch, and the periodic check takes over. The system's watches are
        // shared by every program of the user: one huge website must not take them all.
        // 0: the system's own limit only.
        int watchLimit = kDefaultWatchLimit;
    };

    using QObject::QObject;
    ~FolderWatcher() override = default;

    // Starts watching the root and every folder below it; reports through the signals.
    virtual void start() = 0;
    virtual State state() const = 0;
    virtual QString root() const = 0;

    // The watcher of this platform, or null where there is none.
    static std::unique_ptr<FolderWatcher> create(QString root, Options options);

Q_SIGNALS:
    void changed();
    void stateChanged(FolderWatcher::State state);
};
