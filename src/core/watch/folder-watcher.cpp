/*
 * Picks the watcher class at compile time, so only the platform's own header is included; callers
 * must handle the null result on other systems.
 */
#include "core/watch/folder-watcher.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include "core/watch/inotify-folder-watcher.h"
#elif defined(Q_OS_MACOS)
#include "core/watch/fsevents-folder-watcher.h"
#endif

std::unique_ptr<FolderWatcher> FolderWatcher::create(QString root, Options options)
{
#if defined(Q_OS_LINUX)
    return std::make_unique<InotifyFolderWatcher>(std::move(root), options);
#elif defined(Q_OS_MACOS)
    return std::make_unique<FsEventsFolderWatcher>(std::move(root), options);
#else
    Q_UNUSED(root);
    Q_UNUSED(options);
    return nullptr;
#endif
}
