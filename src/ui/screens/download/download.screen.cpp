/*
 * Lets a person start a download by a click, or an upload by a click or a drop, and hands each of
 * these to a DownloadController that outlives the screen. The controller answers through signals:
 * its drag state highlights the drop area, a changed site or upload refreshes the progress bar,
 * and a dialog request opens the download dialog. Calls that start longer work are not awaited, so
 * their outcome comes back only through the controller.
 */
#include "ui/screens/download/download.screen.h"

#include "core/database/database.service.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/toast.service.h"
#include "core/files/files.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/download/download.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "core/telemetry/analytics.service.h"
#include "ui/controls/divider/divider.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/window-dialogs.h"
#include "ui/screens/download/download-area.widget.h"
#include "ui/screens/download/download-upload-progress.widget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// "—— OR ——" between the two areas.
QLayout *orSeparator()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new DividerWidget(1, 1), 1);
    row->addWidget(new TextLabelWidget(QStringLiteral("OR"), TextStyle().smallSize().mediumWeight()));
    row->addWidget(new DividerWidget(1, 1), 1);
    return row;
}

} // namespace

DownloadScreen::DownloadScreen(QWidget *parent)
    : QWidget(parent)
    , m_controller(sharedController())
{
    setAcceptDrops(true);
    m_downloadArea
        = new DownloadAreaWidget(DownloadAreaWidget::Kind::download, [this] { m_controller->onDownloadTap(); });
    m_downloadArea->setObjectName(QStringLiteral("downloadArea"));
    m_dropArea = new DownloadAreaWidget(DownloadAreaWidget::Kind::drop, [this] {
        // Started, not awaited: the chooser and the upload run while the window stays live.
        auto picking = m_controller->pickFiles();
        Q_UNUSED(picking);
    });
    m_dropArea->setObjectName(QStringLiteral("dropArea"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(m_downloadArea);
    column->addLayout(orSeparator());
    column->addWidget(m_dropArea);
    column->addStretch(1);

    // Kept out of the column: resizeEvent places it over the bottom edge, so showing or hiding it
    // does not shift the two areas.
    m_progress = new DownloadUploadProgressWidget(this);
    m_progress->hide();

    // The controller lives on after the screen, so the lambdas below take `this` as context; Qt
    // then drops the connections when the screen is destroyed.
    connect(m_controller, &DownloadController::isDraggingChanged, m_dropArea, &DownloadAreaWidget::setForcedHighlight);
    connect(m_controller, &DownloadController::selectedSiteChanged, this, [this] { showUpload(); });
    connect(m_controller, &DownloadController::uploadsChanged, this, [this] { showUpload(); });
    connect(m_controller, &DownloadController::downloadDialogRequested, this, [this] { openDownloadDialog(); });
    // Signals tell only of later changes. A screen opened while an upload already runs needs these
    // two calls to show it.
    m_dropArea->setForcedHighlight(m_controller->isDragging());
    showUpload();
}

DownloadController *DownloadScreen::sharedController()
{
    // Built once and kept: an archive upload outlives the screen that started it.
    ServiceRegistry &registry = ServiceRegistry::instance();
    if (registry.isRegistered<DownloadController>())
        return registry.find<DownloadController>();
    // The registry takes ownership, so the returned pointer is borrowed and must not be deleted by
    // a screen.
    return registry.put(std::make_unique<DownloadController>(Registry::find<PopupService>(),
        Registry::find<ToastService>(), Registry::find<NavigationService>(), Registry::find<FolderService>(),
        Registry::find<SitesService>(), Registry::find<FilesService>(), Registry::find<DatabaseService>(),
        Registry::find<SharedPreferencesService>(), Registry::find<UserActivityLogService>(),
        Registry::find<AnalyticsService>()));
}

QStringList DownloadScreen::localFiles(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

void DownloadScreen::dragEnterEvent(QDragEnterEvent *event)
{
    // Left unaccepted, a drag without local files brings this widget no leave or drop event, so
    // the controller hears only of drags it was told had entered.
    if (localFiles(event->mimeData()->urls()).isEmpty())
        return;
    event->acceptProposedAction();
    m_controller->onDragEntered();
}

void DownloadScreen::dragLeaveEvent(QDragLeaveEvent *)
{
    m_controller->onDragExited();
}

void DownloadScreen::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so here the controller gets onDragDone in place of
    // onDragExited.
    const QStringList files = localFiles(event->mimeData()->urls());
    event->acceptProposedAction();
    // Started, not awaited: the upload reports through the controller's state and toasts.
    auto handling = m_controller->onDragDone(files);
    Q_UNUSED(handling);
}

void DownloadScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_progress->setGeometry(
        0, height() - DownloadUploadProgressWidget::barHeight, width(), DownloadUploadProgressWidget::barHeight);
}

// The bar follows the selected site alone: with no selection, or while only some other site
// uploads, it is hidden. A hidden bar keeps its last texts, which are replaced before it shows
// again.
void DownloadScreen::showUpload()
{
    const std::optional<SiteModel> &site = m_controller->selectedSite();
    // The test of `site` must come first, since an empty optional may not be dereferenced.
    const bool transferring = site && m_controller->isItemUploading(*site);
    if (transferring)
        m_progress->setState(true, m_controller->getUploadProgress(*site), site->url());
    m_progress->setVisible(transferring);
    // Raised above its siblings, because it can overlap the column's widgets in a low window.
    m_progress->raise();
}

void DownloadScreen::openDownloadDialog()
{
    Registry::find<WindowDialogs>()->openDownload();
}
