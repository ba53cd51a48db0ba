#pragma once

#include "core/platform/launch-at-startup.service.h"

#include <QMap>
#include <QString>
#include <optional>

// Opening at login on Linux desktops: an entry of ours in the XDG autostart folder that
// starts the running executable. Only that entry is ever written or removed; an entry
// the user made, under any name, is left alone.
class XdgAutostartService : public LaunchAtStartupService {
public:
    static constexpr char kFileName[] = "vantle-sync.desktop";
    // Marks the entry as written by the app, so that switching off never removes a file
    // of the user's that happens to have the same name.
    static constexpr char kOwnerKey[] = "X-Vantle-Sync-Autostart";

    // Empty arguments: $XDG_CONFIG_HOME/autostart (~/.config/autostart) and the running
    // executable.
    explicit XdgAutostartService(QString folder = {}, QString executable = {});

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    QString entryPath() const;
    // The entry that starts executable.
    static QString entryText(const QString &executable);

private:
    // The [Desktop Entry] keys of the file at entryPath() when it is ours; nothing when
    // there is no file or it is somebody else's.
    std::optional<QMap<QString, QString>> ownEntry() const;
    bool entryFileExists() const;

    QString m_folder;
    QString m_executable;
};
