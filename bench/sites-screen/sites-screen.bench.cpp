// Figures of the two long lists of the window: the sites screen with 300 sites and the
// changed-files dialog with 5,000 files. For each, the time to the first paint and the longest
// stall of the event loop while scrolling from top to bottom with wheel events, next to the
// same view over an empty model measured in the same run. Goals: first paint < 300 ms, stall < 50 ms.
#include "bench-figures.h"
#include "bench-frames.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "recording-feedback.h"
#include "recording-toast.h"
#include "test-environment.h"
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/sites-list.widget.h"
#include "ui/screens/sites/sites.screen.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The figure names in main contain 300 and 5000 as plain text and do not follow these constants.
constexpr int kSites = 300;
constexpr int kFiles = 5000;
constexpr int kRuns = 5;
const QSize kWindow(446, 599);

using Flag = SitesManagerService::Flag;
using Count = SitesManagerService::Count;

// Each run yields its longest stall and the smallest of three is kept, so a single disturbance
// from outside does not decide the figure: 22, 30 and 19 give 19. The huge starting value makes
// the first run always replace it.
double bestScrollStall(QWidget *window, QAbstractScrollArea *area)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run)
        best = std::min(best, longestScrollStall(window, area));
    return best;
}

// Entry 123 is section-3/pages/page-123.html, changed 60 * 123 = 7,380 seconds ago. Every 17th
// entry, starting with 0, is a deleted file, so the list mixes both kinds of row.
ReviewEntry fileEntry(int i)
{
    const qint64 modified = QDateTime::currentDateTime().addSecs(-60 * (i % 5000)).toSecsSinceEpoch();
    return ReviewEntry {.path = QStringLiteral("section-%1/pages/page-%2.html").arg(i % 40).arg(i),
        .modified = modified,
        .deleted = i % 17 == 0};
}

// Takes seconds and prints milliseconds: 0.02 against 0.01 prints 20.0, 10.0 and a ratio of 2.00.
// A zero reference prints a ratio of 0.00 instead of dividing by zero.
void printStall(const char *name, double ours, double reference)
{
    std::printf("bench: %s ours=%.1f ref=%.1f ratio=%.2f goal<50\n", name, ours * 1000, reference * 1000,
        reference > 0 ? ours / reference : 0.0);
    std::fflush(stdout);
}

void printFirstPaint(const char *name, double ours, double reference)
{
    std::printf("bench: %s ours=%.1f ref=%.1f ratio=%.2f goal<300\n", name, ours * 1000, reference * 1000,
        reference > 0 ? ours / reference : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. A value already in the environment wins, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vantle"));
    app.setApplicationName(QStringLiteral("Vantle Sync Bench"));

    AppConfig config;
    config.mainSiteDomain = QStringLiteral("https://vantle.example");
    DatabaseService database;
    await(database.init());
    RecordingToast toast;
    RecordingPopup popup;
    RecordingFolder folder;
    // The state is filled by hand and no check is started here, so the network and file services
    // stay null. A step added here that reaches one of them, such as refreshSites(), needs a real
    // service first.
    const SiteWorkflowServices services {.sites = nullptr,
        .database = &database,
        .files = nullptr,
        .fileSync = nullptr,
        .activityLog = nullptr,
        .toast = &toast,
        .auth = nullptr,
        .preferences = nullptr,
        .analytics = nullptr};
    const SitesManagerService::Periods quiet {
        std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)};

    // 300 sites with the variety of a real account: changes both ways, problems, long titles.
    SitesManagerService full(services, &popup, nullptr, quiet);
    QList<SiteModel> sites;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kSites; ++i) {
        SiteModel::Fields fields;
        // Ids start at 1 while i starts at 0. The titles below depend on i, the flags further down
        // on the id.
        fields.id = i + 1;
        fields.pid = QStringLiteral("pid%1").arg(i);
        fields.slug = QStringLiteral("site-%1").arg(i);
        // Long titles fall on 0, 7, 14 and so on, 43 of the 300 sites.
        fields.title = i % 7 == 0 ? QStringLiteral("A long website title number %1 that needs an ellipsis").arg(i)
                                  : QStringLiteral("Website %1").arg(i);
        fields.url = fields.slug + QStringLiteral(".vantle.site");
        fields.fullUrl = QStringLiteral("https://") + fields.url;
        fields.updatedAt = now.addSecs(-3600 * i);
        fields.lastSyncAt = now.addSecs(-60 * i);
        // Only text for the row to hold; this bench creates no folder there.
        fields.localPath = QStringLiteral("/tmp/sites/") + fields.slug;
        fields.isDownloaded = true;
        fields.sort = i;
        sites << SiteModel(fields);
    }
    // Hands the 300 sites to the full manager; the empty one is never given a list.
    await(full.updateSitesOrder(sites));
    for (const SiteModel &site : sites) {
        const qint64 id = site.id();
        // The rules overlap on purpose of variety: id 12 has both kinds of change, with 12 % 9 + 1
        // = 4 local and 12 % 5 + 1 = 3 remote. Adding 1 keeps a set flag from standing next to a
        // count of zero.
        if (id % 3 == 0) {
            full.state().setFlag(Flag::hasLocalChanges, id, true);
            full.state().setCount(Count::localChanges, id, int(id % 9) + 1);
        }
        if (id % 4 == 0) {
            full.state().setFlag(Flag::hasRemoteChanges, id, true);
            full.state().setCount(Count::remoteChanges, id, int(id % 5) + 1);
        }
        if (id % 25 == 0)
            full.state().setFlag(Flag::deletedOnServer, id, true);
        if (id % 31 == 0)
            full.state().setFlag(Flag::localFolderMissing, id, true);
    }
    // Built from the same services and periods as the full manager, so the two screens differ only
    // in the sites they show.
    SitesManagerService empty(services, &popup, nullptr, quiet);

    // Returns a factory, so every measurement builds a new screen and controller. The manager
    // pointer is captured by value because the parameter is gone by the time the factory runs; a
    // reference to it would dangle.
    const auto sitesScreen = [&](SitesManagerService *manager) {
        return [&config, &toast, &folder, manager]() -> QWidget * {
            return new SitesScreen(
                std::make_unique<SitesController>(&config, nullptr, manager, &toast, nullptr, &folder, nullptr));
        };
    };

    // Warm-up: fonts, icons and the placeholder image are loaded once per process.
    firstPaint(sitesScreen(&full), kWindow);
    drainEvents();

    const double sitesPaint = bestOf(kRuns, [&] {
        firstPaint(sitesScreen(&full), kWindow);
        drainEvents();
    });
    const double sitesPaintEmpty = bestOf(kRuns, [&] {
        firstPaint(sitesScreen(&empty), kWindow);
        drainEvents();
    });
    // The callback hands out the view so that it can be scrolled after its first paint. From then
    // on it belongs to this function, which deletes it below.
    QWidget *fullScreen = nullptr;
    firstPaint(sitesScreen(&full), kWindow, [&](QWidget *view) { fullScreen = view; });
    drainEvents();
    // The cast holds because the factory above creates nothing but a SitesScreen.
    const double sitesStall = bestScrollStall(fullScreen, static_cast<SitesScreen *>(fullScreen)->list());
    // Read after the scrolling has reached the bottom and before the screen is deleted, so it
    // counts the rows that exist at that point.
    const int builtRows = int(static_cast<SitesScreen *>(fullScreen)->list()->builtRows().size());
    delete fullScreen;
    drainEvents();
    QWidget *emptyScreen = nullptr;
    firstPaint(sitesScreen(&empty), kWindow, [&](QWidget *view) { emptyScreen = view; });
    drainEvents();
    const double sitesStallEmpty = bestScrollStall(emptyScreen, static_cast<SitesScreen *>(emptyScreen)->list());
    delete emptyScreen;
    drainEvents();

    printFirstPaint("sites-screen-300-first-paint-ms", sitesPaint, sitesPaintEmpty);
    printStall("sites-screen-300-scroll-longest-stall-ms", sitesStall, sitesStallEmpty);
    std::printf("bench: sites-screen-300-rows-built-at-bottom %d of %d\n", builtRows, kSites);

    // The changed-files dialog.
    QList<ReviewEntry> entries;
    entries.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i)
        entries << fileEntry(i);
    const SiteModel site(
        SiteModel::Fields {.id = 1, .title = QStringLiteral("Website"), .url = QStringLiteral("w.vantle.site")});
    // The dialog needs actions to call, but nothing is applied while measuring. The coroutine
    // lambda captures nothing, so no captured state can be lost before it finishes.
    const auto noop = [](QStringList) -> QCoro::Task<OperationOutcome> { co_return OperationOutcome {}; };
    // The factory copies the list instead of referring to it: in dialog({}) the argument is a
    // temporary that is gone before the factory runs. QList shares its data, so copying 5,000
    // entries costs little.
    const auto dialog = [&](const QList<ReviewEntry> &files) {
        return [&popup, site, files, noop]() -> QWidget * {
            SiteChangesReview review {.site = site,
                .kind = SiteChangesReview::Kind::localChanges,
                .entries = files,
                .applySelected = noop,
                .discardSelected = noop};
            // The review is local to this call and not used again, so it can be moved into the
            // controller.
            return new ChangesPopupWidget(site, std::make_shared<ChangesPopupController>(std::move(review), &popup));
        };
    };
    // An untimed first dialog, so that what is loaded on first use does not fall into the measured
    // runs.
    firstPaint(dialog(entries), kWindow);
    drainEvents();
    const double dialogPaint = bestOf(kRuns, [&] {
        firstPaint(dialog(entries), kWindow);
        drainEvents();
    });
    const double dialogPaintEmpty = bestOf(kRuns, [&] {
        firstPaint(dialog({}), kWindow);
        drainEvents();
    });
    QWidget *fullDialog = nullptr;
    firstPaint(dialog(entries), kWindow, [&](QWidget *view) { fullDialog = view; });
    drainEvents();
    // The same scrolling as for the sites screen, here over the dialog's file list, which must
    // still be alive; the dialog is deleted right after.
    const double dialogStall = bestScrollStall(fullDialog, static_cast<ChangesPopupWidget *>(fullDialog)->fileList());
    delete fullDialog;
    QWidget *emptyDialog = nullptr;
    firstPaint(dialog({}), kWindow, [&](QWidget *view) { emptyDialog = view; });
    drainEvents();
    // The empty dialog gives the cost of the view itself, against which the stall with 5,000 files
    // is set.
    const double dialogStallEmpty
        = bestScrollStall(emptyDialog, static_cast<ChangesPopupWidget *>(emptyDialog)->fileList());
    delete emptyDialog;

    printFirstPaint("changes-dialog-5000-first-paint-ms", dialogPaint, dialogPaintEmpty);
    printStall("changes-dialog-5000-scroll-longest-stall-ms", dialogStall, dialogStallEmpty);
    return 0;
}
