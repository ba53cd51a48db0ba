#include "app-window.h"
#include "contrast-check.h"
#include "core/database/database.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/formats/date-format.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "raw-http-server.h"
#include "recording-feedback.h"
#include "recording-opener.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/icon/favicon-cache.gui.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/sites/site-row.widget.h"
#include "ui/screens/sites/site-status-icon.widget.h"
#include "ui/screens/sites/sites-download-upload-button.widget.h"
#include "ui/screens/sites/sites-list.widget.h"
#include "ui/screens/sites/sites.screen.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/direction-colors.h"
#include "ui/theme/readable-colors.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

using Flag = SitesManagerService::Flag;
using Count = SitesManagerService::Count;

// All three periods are zero. The tests run the monitor's checks themselves and wait for them, so
// no result hangs on a period running out.
SitesManagerService::Periods quiet()
{
    return {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)};
}

// Several turns, because handling one event can post another that only the next turn delivers.
// This gives no time to animations: where a fade or a timer matters, the tests use qWait or a QTRY
// macro.
void settleEvents(int turns = 5)
{
    for (int turn = 0; turn < turns; ++turn)
        QCoreApplication::processEvents();
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Saves "<name>.png" in the light theme and "<name>-dark.png" in the dark one, with no row hovered.
void save(QWidget *widget, const QString &name)
{
    // The pointer rests outside the screen, so that no row shows its hover state by chance.
    QCursor::setPos(widget->mapToGlobal(QPoint(-50, -50)));
    // The pointer left: what an earlier test's pointer hovered hears so.
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        // The Leave is sent directly, so it is handled before the picture is taken and does not
        // depend on the window system noticing the moved pointer.
        if (child->objectName() == QLatin1String("siteLink") || child->objectName() == QLatin1String("siteRow")) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(child, &leave);
        }
    }
    // Fills the widget with its palette's window colour before anything else is painted. The
    // setting stays on after the call.
    widget->setAutoFillBackground(true);
    saveInBothThemes(widget, name);
}

// Only pictures above 1024 × 1024 pixels become one-bit: 5000 × 5000 then takes about 3 MB in
// place of 100 MB. Such a picture does not keep the given colour, so use it only where the size is
// what matters. Exactly 1024 × 1024 is still made in full colour.
QByteArray pngBytes(QColor color, QSize size = QSize(16, 16))
{
    // One bit per pixel keeps a picture of 5000 × 5000 cheap to make in the test itself.
    QImage image = size.width() * size.height() > 1024 * 1024 ? QImage(size, QImage::Format_Mono)
                                                              : QImage(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class SitesScreenTest : public QObject {
    Q_OBJECT

private:
    // The order of these members matters. The screen's controller holds plain pointers to the
    // manager and the launcher, and both of those hold pointers into the world. Members are
    // destroyed from the last to the first, so the users go before what they use.
    std::unique_ptr<SitesWorld> m_world;
    std::unique_ptr<UrlLauncherService> m_urls;
    std::unique_ptr<SitesManagerService> m_manager;
    std::unique_ptr<SitesScreen> m_screen;
    // Filled by the RecordingOpener that initTestCase gives to the launcher. It is emptied before
    // each test, so its size counts the links opened since the test began.
    QList<QUrl> m_opened;
    // Holds the icons saved during the run and is removed with the test object.
    QTemporaryDir m_favicons;
    // Never set back, so a slug is used once in the whole run, even though the database is emptied
    // between tests.
    int m_slugs = 0;

    // Each site starts with the single file index.html. Tests write other names to make new files,
    // and overwrite this one on both sides to make a conflict.
    SiteModel addSite(const QString &title = {})
    {
        const QString slug = QStringLiteral("site%1").arg(++m_slugs);
        SiteModel site = m_world->downloadedSite(slug, {{"index.html", "<h1>Hi</h1>"}});
        Q_UNUSED(title);
        return site;
    }

    // A fresh manager over the sites of the database, and the screen over it.
    void openScreen()
    {
        // The old screen goes first, as its controller points at the manager about to be replaced.
        // That manager may still have work running, so it is waited for before the assignment
        // below destroys it.
        m_screen.reset();
        if (m_manager)
            settle(m_manager->whenIdle());
        m_manager = std::make_unique<SitesManagerService>(m_world->services(), &m_world->popup, m_urls.get(), quiet());
        // Connects the review step to the recording popups, so that the dialogs a test opens end
        // up in lists it can count.
        m_manager->operations().review().showReview = m_world->popup.reviewOpener(&m_world->navigation);
        // Waited for before the screen is made, so the screen is built over the complete list.
        settle(m_manager->loadSites());
        auto controller = std::make_unique<SitesController>(&m_world->config, m_world->auth, m_manager.get(),
            &m_world->toast, m_urls.get(), &m_world->folder, m_world->analytics);
        m_screen = std::make_unique<SitesScreen>(std::move(controller));
        m_screen->resize(446, 599);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        settleEvents();
    }

    SitesController *controller() { return m_screen->controller(); }

    // Replaces the shown list with these records (titles, addresses), as a new order would.
    void showSites(const QList<SiteModel> &sites)
    {
        // The records passed in take the place of the loaded ones, so siteAt gives the changed
        // titles, addresses or icons afterwards. Start from an existing record, with copyWith or
        // its JSON, to keep its id and pid.
        settle(m_manager->updateSitesOrder(sites));
        settleEvents();
    }
    SiteRowWidget *row(int index) { return m_screen->list()->rowAt(index); }
    // Returns a reference, so a test that needs the site across later changes to the list takes a
    // copy.
    const SiteModel &siteAt(int index) { return m_manager->state().sites().at(index); }

    void writeLocal(const SiteModel &site, const QString &path, const QByteArray &content)
    {
        // Replaces the content if the file exists. Folders are not created, so the parent of the
        // path must be there already. The file is closed, and its content written out, when the
        // function returns.
        QFile file(*site.localPath() + "/" + path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Removes every site from the database (each test builds its own list).
    void clearSites()
    {
        // The manager is finished and gone before the records are deleted, so nothing is left that
        // could still work on them.
        m_screen.reset();
        if (m_manager)
            settle(m_manager->whenIdle());
        m_manager.reset();
        const QList<SiteModel> sites = settle(m_world->database->getAllSites());
        for (const SiteModel &site : sites)
            settle(m_world->database->deleteSite(site.id()));
    }

private slots:
    void initTestCase()
    {
        ServiceRegistry::instance().clear();
        QVERIFY(m_favicons.isValid());
        // Set before any row can ask for an icon, so that the run neither reads nor fills the icon
        // folder of the user running it.
        FaviconCache::instance().setDiskDir(m_favicons.path() + QStringLiteral("/favicons"));
        m_world = std::make_unique<SitesWorld>();
        QVERIFY2(m_world->isReady(), qPrintable(m_world->errorText()));
        // As the app does: the reference server is on this machine, so icons on it are allowed.
        FaviconCache::instance().setServiceAddress(m_world->config.apiBaseUrl);
        // With the recording opener, a link ends up in m_opened and no browser starts.
        m_urls = std::make_unique<UrlLauncherService>(
            &m_world->toast, &m_world->config, std::make_unique<RecordingOpener>(&m_opened));
    }

    // QTest calls this before each test function and before each row of a data table, so the rows
    // of one table do not share sites either. The popup's defaultAnswer is not set back here: a
    // test that turns it on turns it off again itself.
    void init()
    {
        clearSites();
        m_opened.clear();
        m_world->folder.calls.clear();
        m_world->popup.confirmations.clear();
        m_world->popup.changesPopups.clear();
        m_world->popup.conflictPopups.clear();
        m_world->toast.shown.clear();
    }

    void cleanupTestCase()
    {
        // Once the screen is gone no new work can come from it, so waiting for the manager here
        // leaves nothing running when the world is taken down.
        m_screen.reset();
        if (m_manager)
            settle(m_manager->whenIdle());
        m_manager.reset();
        m_urls.reset();
        m_world.reset();
        ServiceRegistry::instance().clear();
    }

    // ---- pure rules ----

    void directionRule_data()
    {
        QTest::addColumn<int>("selectedAction"); // -1 absent, 0 upload, 1 download
        QTest::addColumn<bool>("hasRemoteChanges");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("title");
        // Without an explicit choice the remote changes decide, as in the first two rows. In the
        // other four the choice wins, whichever way the remote changes point.
        QTest::newRow("nothing: upload") << -1 << false << false << "Upload Changes";
        QTest::newRow("remote changes: download") << -1 << true << true << "Download Changes";
        QTest::newRow("upload chosen, no remote") << 0 << false << false << "Upload Changes";
        QTest::newRow("upload chosen over remote changes") << 0 << true << false << "Upload Changes";
        QTest::newRow("download chosen, no remote") << 1 << false << true << "Download Changes";
        QTest::newRow("download chosen, remote") << 1 << true << true << "Download Changes";
    }

    void directionRule()
    {
        QFETCH(int, selectedAction);
        QFETCH(bool, hasRemoteChanges);
        QFETCH(bool, download);
        QFETCH(QString, title);
        // -1 becomes "no choice", 0 becomes false for upload and 1 becomes true for download. The
        // bare rule is checked first, then the same inputs go through a real screen.
        const std::optional<bool> action = selectedAction < 0 ? std::nullopt : std::optional<bool>(selectedAction == 1);
        QCOMPARE(SitesController::directionIsDownload(action, hasRemoteChanges), download);

        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        // Flag and choice are in place before the site is selected, so the button has to be right
        // from the moment it appears.
        m_manager->state().setFlag(Flag::hasRemoteChanges, site.id(), hasRemoteChanges);
        if (action)
            m_manager->state().setSelectedAction(site.id(), *action);
        // The button exists only while a site is selected; the tap on the next line brings it up.
        QVERIFY(!m_screen->bottomButton());
        controller()->onCheckboxTap(site, true);
        SitesDownloadUploadButtonWidget *button = m_screen->bottomButton();
        QVERIFY(button);
        QCOMPARE(button->isDownload(), download);
        QCOMPARE(button->title(), title);
        QCOMPARE(button->color(), download ? AppColors::green : AppColors::blue);
        settleEvents();
        QCOMPARE(button->height(), 78);
        QCOMPARE(button->width(), m_screen->width());
        // The selected row's accent follows an explicit choice, else the remote changes.
        QCOMPARE(row(0)->accent(), action ? AppColors::direction(*action) : AppColors::direction(hasRemoteChanges));
        QVERIFY(row(0)->checkbox());
        QCOMPARE(row(0)->checkbox()->isChecked(), true);
    }

    void texts()
    {
        SiteModel site(SiteModel::Fields {.id = 7, .url = QStringLiteral("blog.vantle.site")});
        QCOMPARE(SitesController::indicatorLinkText({1, {}}, false), QStringLiteral("1 file was changed"));
        QCOMPARE(SitesController::indicatorLinkText({3, {}}, false), QStringLiteral("3 files were changed"));
        QCOMPARE(SitesController::indicatorLinkText({0, {}}, false), QStringLiteral("0 files were changed"));
        QCOMPARE(SitesController::indicatorLinkText({1, {}}, true), QStringLiteral("1 remote update was made"));
        QCOMPARE(SitesController::indicatorLinkText({2, {}}, true), QStringLiteral("2 remote updates were made"));
        QCOMPARE(
            SitesController::getChangesSubtitle(site, 1), QStringLiteral("1 file changed \u2022 blog.vantle.site"));
        QCOMPARE(
            SitesController::getChangesSubtitle(site, 4), QStringLiteral("4 files changed \u2022 blog.vantle.site"));
        // With no files to report, the count and the dot are left out and only the address
        // remains.
        QCOMPARE(SitesController::getChangesSubtitle(site, 0), QStringLiteral("blog.vantle.site"));
        // Without a site the line is empty, whatever the count.
        QCOMPARE(SitesController::getChangesSubtitle(std::nullopt, 3), QString());
        // The percentage is cut, not rounded: 0.456 is 45.6 percent and reads 45%.
        QCOMPARE(SitesController::progressText(0.456), QStringLiteral("45% complete"));
        QVERIFY(SitesController::isTransferring(0.456));
        // Both ends are excluded: a transfer runs only strictly between 0 and 1, and a missing
        // progress is no transfer.
        QVERIFY(!SitesController::isTransferring(0.0));
        QVERIFY(!SitesController::isTransferring(1.0));
        QVERIFY(!SitesController::isTransferring(std::nullopt));

        // UpdateSiteModel: the last sync, else the last update.
        const QDateTime updated = QDateTime::currentDateTime().addDays(-3);
        const QDateTime synced = QDateTime::currentDateTime().addSecs(-600);
        // The first record was never synced and falls back to its update of three days ago. The
        // second has both dates and must give the sync of ten minutes ago.
        SiteModel never(SiteModel::Fields {.id = 8, .updatedAt = updated});
        SiteModel once(SiteModel::Fields {.id = 9, .updatedAt = updated, .lastSyncAt = synced});
        QCOMPARE(UpdateSiteModel::of(never, 2).date, updated);
        QCOMPARE(UpdateSiteModel::of(once, 2).date, synced);
        QCOMPARE(UpdateSiteModel::of(once, 2).count, 2);
    }

    // A real local edit shows the local indicator; its icon selects the site for upload.
    void selectingThroughTheLocalIndicator()
    {
        // Two sites, so that an unselected row stays above the edited one for the hover, handle
        // and divider checks further down.
        addSite();
        addSite();
        openScreen();
        const SiteModel site = siteAt(1);
        writeLocal(site, QStringLiteral("about.html"), "<p>new</p>");
        settle(m_manager->monitor().checkAllSitesForLocalChanges());
        settleEvents();
        QCOMPARE(m_manager->state().count(Count::localChanges, site.id()), 1);

        SiteRowWidget *edited = row(1);
        // The title reads in the text colour of titles; address and time stay grey.
        auto *title = edited->findChild<TextLabelWidget *>(QStringLiteral("siteTitle"));
        QVERIFY(title);
        QCOMPARE(title->style().resolvedColor(), ThemeColorsX::themeColors().buttonText);
        QVERIFY(title->style().resolvedColor() != AppColors::grey);
        QCOMPARE(edited->indicators().size(), 1);
        SiteChangeIndicatorWidget *indicator = edited->indicators().first();
        QVERIFY(!indicator->isRemote());
        QCOMPARE(indicator->linkText(), QStringLiteral("1 file was changed"));
        // The expected text goes through the same date rule as the row, so the check holds
        // whichever of the two dates the site carries.
        QCOMPARE(indicator->dateText(), prettyAgoWithExact(UpdateSiteModel::of(site, 1).date));
        QVERIFY(edited->folderButton());

        // A second edit rewrites the row in place: the same pieces, the new count.
        const QPointer<SiteChangeIndicatorWidget> sameIndicator = indicator;
        // A QPointer turns null when its widget is deleted. Comparing plain pointers alone could
        // be fooled by a new widget placed at the old address.
        const QPointer<QWidget> sameMenu = edited->menuButton();
        const QPointer<QWidget> sameFolder = edited->folderButton();
        writeLocal(site, QStringLiteral("contact.html"), "<p>new too</p>");
        settle(m_manager->monitor().checkAllSitesForLocalChanges());
        settleEvents();
        QCOMPARE(m_manager->state().count(Count::localChanges, site.id()), 2);
        QCOMPARE(row(1), edited);
        QVERIFY(sameIndicator && sameMenu && sameFolder);
        QCOMPARE(edited->indicators(), QList<SiteChangeIndicatorWidget *> {indicator});
        QCOMPARE(indicator->linkText(), QStringLiteral("2 files were changed"));
        QCOMPARE(edited->menuButton(), sameMenu.data());

        // Hovering a row shows its drag handle while nothing is selected.
        QTest::mouseMove(row(0), row(0)->rect().center());
        settleEvents();
        QCOMPARE(m_screen->list()->hoveredRow(), 0);
        QVERIFY(row(0)->handle()->isShown());

        click(indicator);
        settleEvents();
        QVERIFY(controller()->isItemSelected(site));
        // The stored choice is true for download and false for upload.
        QCOMPARE(m_manager->state().selectedAction(site.id()), std::optional<bool>(false));
        QCOMPARE(row(1)->accent(), AppColors::blue);
        // Compared without the alpha channel, as rgb() leaves it out; the tint may be translucent.
        QCOMPARE(row(1)->background().rgb(), AppColors::blue.rgb());
        SitesDownloadUploadButtonWidget *button = m_screen->bottomButton();
        QVERIFY(button);
        QCOMPARE(button->title(), QStringLiteral("Upload Changes"));
        QCOMPARE(button->subtitle(), QStringLiteral("2 files changed \u2022 ") + site.url());
        // Row 0 was hovered a moment ago and its handle was visible. A selection anywhere in the
        // list has to hide the handles of all built rows.
        for (SiteRowWidget *built : m_screen->list()->builtRows())
            QVERIFY(!built->handle()->isShown());
        // Its two dividers, the one the row above draws and its own, are one colour.
        settleEvents();
        QTest::qWait(300); // the selection's tint has faded in
        // The line between the two rows is the last pixel line of row 0, and the other divider is
        // the last pixel line of row 1. Both are sampled in the middle column. Were only the
        // selected row's own divider tinted, the two colours would differ.
        const QImage above = row(0)->grab().toImage();
        const QImage own = row(1)->grab().toImage();
        QCOMPARE(
            above.pixelColor(above.width() / 2, above.height() - 1), own.pixelColor(own.width() / 2, own.height() - 1));
        // The selected row shows its checkbox in place of the icon.
        QVERIFY(row(1)->checkbox());
        QVERIFY(!row(0)->checkbox());

        // A real transfer: progress 0.456, then done.
        m_manager->state().safeUpdateUploads(site.id(), 0.456);
        settleEvents();
        QCOMPARE(button->subtitle(), QStringLiteral("45% complete"));
        QCOMPARE(button->title(), QStringLiteral("Uploading..."));
        QVERIFY(button->isTransferring());
        QVERIFY(row(1)->showsTransferDot());
        QVERIFY(row(1)->findChild<QWidget *>(QStringLiteral("transferDot")));
        QTest::qWait(400);
        // The bar moves to its value gradually, hence the wait before and the small tolerance
        // here.
        QVERIFY(qAbs(button->shownFraction() - 0.456) < 0.001);
        // Clicks do nothing while transferring.
        click(button);
        settleEvents();
        QVERIFY(m_world->toast.shown.isEmpty());
        // An entry at exactly 0 or 1 is still in the uploads, but button and row must treat it as
        // no transfer, with the same bounds as isTransferring.
        for (double edge : {0.0, 1.0}) {
            m_manager->state().safeUpdateUploads(site.id(), edge);
            settleEvents();
            QVERIFY(!button->isTransferring());
            QCOMPARE(button->title(), QStringLiteral("Upload Changes"));
            QVERIFY(!row(1)->showsTransferDot());
        }
        // The loop left the entry at 1.0; it is removed so that the steps below start without any
        // upload entry.
        m_manager->state().safeRemoveUploads(site.id());

        // Clearing the checkbox ends the selection and removes the button.
        click(row(1)->checkbox());
        settleEvents();
        QVERIFY(!m_manager->state().selectedSite());
        // Unchecking also forgets the chosen direction, so the next selection starts from the rule
        // and not from an old choice.
        QVERIFY(!m_manager->state().selectedAction(site.id()));
        QVERIFY(!m_screen->bottomButton());
        QVERIFY(!row(1)->checkbox());
    }

    void countZeroShowsTheUrlAlone()
    {
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        controller()->onCheckboxTap(site, true);
        QCOMPARE(m_screen->bottomButton()->subtitle(), site.url());
        // No events are processed between this change and the check, so the subtitle must be up to
        // date as soon as the count is set.
        m_manager->state().setCount(Count::localChanges, site.id(), 3);
        QCOMPARE(m_screen->bottomButton()->subtitle(), QStringLiteral("3 files changed \u2022 ") + site.url());
    }

    // Remote and local changes: both indicators, remote first, accent green.
    void bothIndicatorsRemoteFirst()
    {
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        // Three different file names, so that no file changed on both sides and neither check can
        // find a conflict.
        m_world->server().writeRemoteFile(site.pid(), QStringLiteral("news.html"), "<p>remote</p>");
        m_world->server().writeRemoteFile(site.pid(), QStringLiteral("more.html"), "<p>remote</p>");
        writeLocal(site, QStringLiteral("local.html"), "<p>local</p>");
        settle(m_manager->monitor().checkAllSitesForRemoteChanges());
        settle(m_manager->monitor().checkAllSitesForLocalChanges());
        settleEvents();
        SiteRowWidget *shown = row(0);
        const QList<SiteChangeIndicatorWidget *> indicators = shown->indicators();
        QCOMPARE(indicators.size(), 2);
        QVERIFY(indicators[0]->isRemote());
        QVERIFY(!indicators[1]->isRemote());
        // Checks the order on the screen as well as in the list: the remote indicator stands to
        // the left.
        QVERIFY(indicators[0]->x() < indicators[1]->x());
        QCOMPARE(indicators[0]->linkText(), QStringLiteral("2 remote updates were made"));
        QCOMPARE(indicators[1]->linkText(), QStringLiteral("1 file was changed"));
        QCOMPARE(shown->accent(), AppColors::green);

        // The icon selects for download; the link opens the changed-files dialog of that side.
        indicators[0]->tapIcon();
        settleEvents();
        QCOMPARE(m_manager->state().selectedAction(site.id()), std::optional<bool>(true));
        QCOMPARE(m_screen->bottomButton()->title(), QStringLiteral("Download Changes"));
        // The subtitle counts the chosen side: two remote files, not the one local file.
        QCOMPARE(m_screen->bottomButton()->subtitle(), QStringLiteral("2 files changed \u2022 ") + site.url());
        // The row still shows both indicators while it is selected. Index 1 is the local one, so
        // the dialog it opens must not be for the remote side.
        row(0)->indicators()[1]->activateLink();
        QTRY_COMPARE(m_world->popup.changesPopups.size(), 1);
        QVERIFY(!m_world->popup.changesPopups.first().second->isRemote());
    }

    // A file changed on both sides is a conflict for both checks: it never passes for a local
    // change, and the conflict indicator's icon and link open the conflict dialog.
    void conflictsShowAsConflicts()
    {
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        // index.html exists on both sides from the start. With only the local copy edited it
        // counts as an ordinary local change, before the server's version changes too.
        writeLocal(site, QStringLiteral("index.html"), "<p>mine</p>");
        settle(m_manager->monitor().checkAllSitesForLocalChanges());
        settleEvents();
        QCOMPARE(m_manager->state().count(Count::localChanges, site.id()), 1);

        m_world->server().writeRemoteFile(site.pid(), QStringLiteral("index.html"), "<p>theirs</p>");
        // Each check updates the site's counts. The second round shows that running them again
        // keeps the finding: the file stays one conflict and does not slip back into the local
        // changes.
        for (int round = 0; round < 2; ++round) {
            settle(m_manager->monitor().checkAllSitesForRemoteChanges());
            settle(m_manager->monitor().checkAllSitesForLocalChanges());
            settleEvents();
            QCOMPARE(m_manager->state().count(Count::localChanges, site.id()), 0);
            QCOMPARE(m_manager->state().count(Count::conflicts, site.id()), 1);
            const QList<SiteChangeIndicatorWidget *> indicators = row(0)->indicators();
            QCOMPARE(indicators.size(), 1);
            QCOMPARE(indicators.first()->kind(), SiteChangeIndicatorWidget::Kind::conflict);
            QCOMPARE(indicators.first()->linkText(), QStringLiteral("1 file is in conflict"));
        }
        QCOMPARE(SitesController::conflictLinkText(3), QStringLiteral("3 files are in conflict"));

        row(0)->indicators().first()->activateLink();
        QTRY_COMPARE(m_world->popup.conflictPopups.size(), 1);
        QCOMPARE(m_world->popup.conflictPopups.first().first.id(), site.id());
        // The icon adds a second entry to the same list the link has just used. For other kinds of
        // change the icon selects the row; here it must not, and no changed-files dialog may open
        // either.
        row(0)->indicators().first()->tapIcon();
        QTRY_COMPARE(m_world->popup.conflictPopups.size(), 2);
        QVERIFY(m_world->popup.changesPopups.isEmpty());
        save(m_screen.get(), QStringLiteral("sites-screen-conflict"));
    }

    // Every text of the sites screen reads on what is behind it, in both themes: plain rows, rows
    // with a problem, the selected row and its bottom bar. (Also run alone as the "contrast" test.)
    void textsReadOnTheirBackgrounds()
    {
        addSite();
        addSite();
        addSite();
        openScreen();
        // The flags are set by hand, so the three rows show three cases at once without touching
        // server or disk: removed on the server, folder missing, and selected.
        m_manager->state().setFlag(Flag::deletedOnServer, siteAt(0).id(), true);
        m_manager->state().setFlag(Flag::localFolderMissing, siteAt(1).id(), true);
        controller()->onCheckboxTap(siteAt(2), true);
        settleEvents();
        QCOMPARE(row(0)->subtitleText(), QStringLiteral("Domain not assigned yet"));
        QVERIFY(m_screen->bottomButton());
        using Kind = SiteChangeIndicatorWidget::Kind;
        // Made outside the screen, as none of its rows has a change to show. The vector owns them,
        // and one set serves both themes.
        std::vector<std::unique_ptr<SiteChangeIndicatorWidget>> indicators;
        for (Kind kind : {Kind::remote, Kind::local, Kind::conflict})
            indicators.push_back(std::make_unique<SiteChangeIndicatorWidget>(
                kind, QStringLiteral("1 file was changed"), QStringLiteral("just now"), nullptr, nullptr));
        for (bool dark : {false, true}) {
            switchThemeTo(dark);
            // A colour caught halfway through a fade would give a wrong contrast, so both
            // measurements wait for the animations.
            untilAnimationsEnd(m_screen.get());
            // The indicators' icons carry the kind of change: they stand out from the row at 3:1.
            for (const auto &indicator : indicators) {
                const double ratio = ReadableColors::contrast(
                    indicator->icon()->tint().value_or(Qt::transparent), ThemeColorsX::themeColors().bg);
                QVERIFY2(ratio >= 3, qPrintable(indicator->objectName() + QStringLiteral(" %1:1").arg(ratio)));
            }
            // On the window's background, as the app's root view gives it.
            QPalette palette = m_screen->palette();
            palette.setColor(QPalette::Window, CurrentTheme::instance().colors().bg);
            m_screen->setPalette(palette);
            m_screen->setAutoFillBackground(true);
            const QStringList problems = lowContrastTexts(m_screen.get());
            // Nor is the placeholder icon brighter than the body text in the dark.
            if (dark) {
                // Takes the lightest pixel of the whole tile, on the scale of 0 to 255. If the
                // body text had a lightness of 220, one pixel of 221 would fail the check, and the
                // message would give that number.
                const QImage tile = row(1)->findChild<QWidget *>(QStringLiteral("siteFavicon"))->grab().toImage();
                int brightest = 0;
                for (int y = 0; y < tile.height(); ++y)
                    for (int x = 0; x < tile.width(); ++x)
                        brightest = std::max(brightest, tile.pixelColor(x, y).lightness());
                QVERIFY2(
                    brightest <= ThemeColorsX::themeColors().text.lightness(), qPrintable(QString::number(brightest)));
            }
            // All problems of a theme are reported together, with the theme's name in front.
            QVERIFY2(problems.isEmpty(),
                qPrintable((dark ? QStringLiteral("dark: ") : QStringLiteral("light: "))
                    + problems.join(QStringLiteral("; "))));
        }
        // The theme belongs to the whole program, so it goes back to light for the tests that
        // follow.
        switchThemeTo(false);
    }

    void deletedOnServerRow()
    {
        addSite();
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        // The site disappears on the server only. The remote check has to notice this and set the
        // flag; the test does not set it.
        m_world->server().deleteSite(site.pid());
        settle(m_manager->monitor().checkAllSitesForRemoteChanges());
        settleEvents();
        QVERIFY(m_manager->state().flag(Flag::deletedOnServer, site.id()));
        SiteRowWidget *shown = row(0);
        QCOMPARE(shown->subtitleText(), QStringLiteral("Domain not assigned yet"));
        QVERIFY(shown->statusIcon());
        QCOMPARE(shown->statusIcon()->status(), SiteStatusCase::deletedOnServer);
        QCOMPARE(SiteStatusIconWidget::plainText(SiteStatusCase::deletedOnServer),
            QStringLiteral("This site was removed remotely, but your local copy is safe. You can delete it locally, or "
                           "upload it again."));
        QCOMPARE(SiteStatusIconWidget::linkNames(SiteStatusCase::deletedOnServer),
            QStringList({QStringLiteral("delete"), QStringLiteral("upload")}));
        // A row with a status icon shows neither change indicators nor the folder button, and its
        // menu shrinks to what still makes sense.
        QVERIFY(shown->indicators().isEmpty());
        QVERIFY(!shown->folderButton());
        QCOMPARE(shown->menuLabels(),
            QStringList({SiteMenu::showInFolderLabel(), QStringLiteral("Upload it again"),
                QStringLiteral("Delete Local Copy")}));

        // The tooltip's "delete" asks to remove the site.
        m_world->popup.defaultAnswer = false;
        shown->statusIcon()->activateLink(QStringLiteral("delete"));
        QTRY_COMPARE(m_world->popup.confirmations.size(), 1);
        // A Linux desktop has no Finder: the entry names what it has.
#if !defined(Q_OS_MACOS)
        QCOMPARE(SiteMenu::showInFolderLabel(), QStringLiteral("Show in Files"));
#endif
        // "Show in Files" ("Show in Finder" on macOS) reaches the folder service.
        QVERIFY(shown->runMenuItem(SiteMenu::showInFolderLabel()));
        settleEvents();
        // Comparing the whole list also shows that the folder was opened exactly once.
        QCOMPARE(m_world->folder.calls, QStringList({QStringLiteral("openFolder ") + *site.localPath()}));
        save(m_screen.get(), QStringLiteral("sites-screen-deleted-site"));
    }

    void missingFolderRow()
    {
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        // The folder is really deleted from disk, and the check below has to find that out. It is
        // a plain call with nothing to wait for.
        QVERIFY(QDir(*site.localPath()).removeRecursively());
        m_manager->monitor().checkLocalFoldersExistence(m_manager->state().sites());
        settleEvents();
        SiteRowWidget *shown = row(0);
        QCOMPARE(shown->subtitleText(), QStringLiteral("Local folder not found"));
        QCOMPARE(shown->statusIcon()->status(), SiteStatusCase::localFolderMissing);
        QCOMPARE(SiteStatusIconWidget::plainText(SiteStatusCase::localFolderMissing),
            QStringLiteral("The local folder for this site is missing. You can remove it from the list, or download it "
                           "again from remote."));
        QVERIFY(shown->indicators().isEmpty());
        QVERIFY(!shown->folderButton());
        QCOMPARE(shown->menuLabels(),
            QStringList({QStringLiteral("Download from Remote"), QStringLiteral("Remove from List")}));
    }

    void planAndStorageTexts()
    {
        QCOMPARE(SiteStatusIconWidget::plainText(SiteStatusCase::planExpired),
            QStringLiteral("Your trial has ended.\nChoose a plan."));
        QCOMPARE(SiteStatusIconWidget::plainText(SiteStatusCase::storageFull),
            QStringLiteral("There's not enough space on your plan to continue.\nAdd more space."));
        QVERIFY(SiteStatusIconWidget::richText(SiteStatusCase::planExpired).contains("text-decoration:underline"));
        SiteStatusFlags flags;
        // Flags are added from the least to the most pressing, and each step must change the
        // answer: an expired plan goes before full storage, and a missing folder before both.
        flags.storageFull = true;
        flags.planExpired = true;
        QCOMPARE(flags.firstCase(), std::optional<SiteStatusCase>(SiteStatusCase::planExpired));
        flags.localFolderMissing = true;
        QCOMPARE(flags.firstCase(), std::optional<SiteStatusCase>(SiteStatusCase::localFolderMissing));

        // The billing link: analytics, then the billing page.
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        m_manager->state().setFlag(Flag::planExpired, site.id(), true);
        settleEvents();
        SiteRowWidget *shown = row(0);
        QCOMPARE(shown->statusIcon()->status(), SiteStatusCase::planExpired);
        // A plan problem keeps the address.
        QCOMPARE(shown->subtitleText(), site.url());
        shown->statusIcon()->activateLink(QStringLiteral("billing"));
        QTRY_COMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().toString().endsWith(QStringLiteral("/billing"))
            || m_opened.first().toString().contains(QStringLiteral("billing")));
        const QJsonArray events = m_world->analyticsEvents(QStringLiteral("external_link_clicked"));
        QVERIFY(!events.isEmpty());
        // The last event is taken because earlier ones of the same name may be in the list. The
        // name and the properties sit on separate levels of the record.
        const QJsonObject properties = events.last().toObject().value(QStringLiteral("properties")).toObject();
        QCOMPARE(properties.value(QStringLiteral("link")).toString(), QStringLiteral("billing_section"));
        QCOMPARE(properties.value(QStringLiteral("url")).toString(), m_world->config.mainSiteDomain + "/billing");
    }

    void menuActions()
    {
        addSite();
        openScreen();
        const SiteModel site = siteAt(0);
        SiteRowWidget *shown = row(0);
        QCOMPARE(shown->menuLabels(),
            QStringList({QStringLiteral("Open Live Site \u2197"), QStringLiteral("View on Vantle \u2197"),
                QStringLiteral("Site Settings \u2197"), QString(), SiteMenu::showInFolderLabel(),
                QStringLiteral("Remove from Sync")}));

        // The menu opens from its button, flagged in the controller.
        click(shown->menuButton());
        settleEvents();
        QVERIFY(shown->menuButton()->isOpen());
        // The controller keeps row positions, not site ids: 0 is the first row.
        QCOMPARE(controller()->openMenuRows(), QList<int>({0}));
        QVERIFY(DropdownOverlayWidget::openMenu());
        save(m_screen.get(), QStringLiteral("sites-screen-menu"));
        // The open menu is shared by the whole program and is reached through static calls.
        // Closing it has to clear the row's mark in the controller as well.
        DropdownOverlayWidget::closeOpenMenu();
        settleEvents();
        QVERIFY(controller()->openMenuRows().isEmpty());

        QVERIFY(shown->runMenuItem(QStringLiteral("Open Live Site \u2197")));
        QTRY_COMPARE(m_opened.size(), 1);
        // Built with the launcher's own siteAddress, so the test does not repeat how an address is
        // completed.
        QCOMPARE(m_opened.last(), QUrl(UrlLauncherService::siteAddress(site.url())));
        QVERIFY(shown->runMenuItem(QStringLiteral("View on Vantle \u2197")));
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.last().toString(), m_world->config.mainSiteDomain + "/sites/" + site.pid() + "/pages");
        QVERIFY(shown->runMenuItem(QStringLiteral("Site Settings \u2197")));
        QTRY_COMPARE(m_opened.size(), 3);
        QCOMPARE(m_opened.last().toString(), m_world->config.mainSiteDomain + "/sites/" + site.pid() + "/settings");
        // Read before the address link is clicked further down, as that opens the live site too;
        // up to here only the menu entry has.
        const QJsonArray previews = m_world->analyticsEvents(QStringLiteral("site_preview_opened"));
        QCOMPARE(previews.size(), 1);
        const QJsonObject properties = previews.first().toObject().value(QStringLiteral("properties")).toObject();
        QCOMPARE(properties.value(QStringLiteral("site_pid")).toString(), site.pid());
        QCOMPARE(properties.value(QStringLiteral("site_slug")).toString(), site.slug());
        QCOMPARE(properties.value(QStringLiteral("url")).toString(), site.url());
        QCOMPARE(m_world->analyticsEvents(QStringLiteral("site_pages_opened")).size(), 1);
        QCOMPARE(m_world->analyticsEvents(QStringLiteral("site_settings_opened")).size(), 1);

        // The address link of the row opens the live site too.
        click(shown->siteLink());
        QTRY_COMPARE(m_opened.size(), 4);

        // The folder icon and "Show in Files"; without a path, the generic error toast.
        click(shown->folderButton());
        settleEvents();
        QCOMPARE(m_world->folder.calls, QStringList({QStringLiteral("openFolder ") + *site.localPath()}));
        // A site without a local path must not reach the folder service. The user gets an error
        // toast instead.
        settle(controller()->onRevalInFolderTap(std::nullopt));
        QCOMPARE(m_world->toast.shown, QStringList({QStringLiteral("error: (generic)")}));

        // "Remove from Sync" confirmed: the site leaves the list and its row goes.
        m_world->popup.defaultAnswer = true;
        QVERIFY(shown->runMenuItem(QStringLiteral("Remove from Sync")));
        // Setting the folder aside, the database, analytics and the reload: slow on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->state().sites().isEmpty(), 20000);
        settleEvents();
        // The row has left the list along with its site, so the pointer held in shown must not be
        // used after this.
        QVERIFY(m_screen->list()->builtRows().isEmpty());
        m_world->popup.defaultAnswer = false;
    }

    void toggleDropdownFlagsOneRow()
    {
        addSite();
        openScreen();
        // The screen has one site, yet row 2 is accepted: the controller notes the number without
        // looking the row up. Opening row 0 then replaces it, since one menu is open at a time,
        // and toggling row 0 again closes it.
        controller()->toggleDropdown(2);
        QCOMPARE(controller()->openMenuRows(), QList<int>({2}));
        controller()->toggleDropdown(0);
        QCOMPARE(controller()->openMenuRows(), QList<int>({0}));
        controller()->toggleDropdown(0);
        QVERIFY(controller()->openMenuRows().isEmpty());
    }

    // Dragging row 1 below row 3 (new index 4 before removal) puts it at index 3, by the handle.
    void reorderByDragging()
    {
        for (int i = 0; i < 5; ++i)
            addSite();
        openScreen();
        // Ids are noted and not positions, since positions are what the drag changes.
        QList<qint64> before;
        for (const SiteModel &site : m_manager->state().sites())
            before << site.id();

        SiteRowWidget *dragged = row(1);
        QWidget *viewport = m_screen->list()->viewport();
        // The handle is hidden until the row is hovered; pressing where it would be starts nothing.
        QVERIFY(!dragged->handle()->isShown());
        QTest::mouseMove(dragged, dragged->rect().center());
        settleEvents();
        QCOMPARE(m_screen->list()->hoveredRow(), 1);
        QVERIFY(dragged->handle()->isShown());
        // The handle fades in; the wait lets it reach full opacity, which the next line compares
        // exactly.
        QTest::qWait(150);
        QCOMPARE(dragged->handle()->opacity(), 1.0);

        SiteDragHandleWidget *handle = dragged->handle();
        // The pointer's path in the list's coordinates; the events go to the pressed handle (which
        // has the mouse while the button is down) and the handle moves along with its row.
        const QPoint start = handle->mapTo(viewport, handle->rect().center());
        // The handle travels with its row, so the same point of the list lies elsewhere on the
        // handle after every step. Mapping at the moment of each event keeps the pointer's path
        // straight in the list.
        const auto onHandle = [handle, viewport](QPoint inList) { return handle->mapFrom(viewport, inList); };
        QTest::mousePress(handle, Qt::LeftButton, {}, onHandle(start));
        QCOMPARE(m_screen->list()->draggingRow(), 1);
        // Down by 2.4 rows in steps, as a hand would: the middle of the row passes the gap under row 3.
        const int distance = int(SiteRowWidget::rowHeight * 2.4);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(handle, onHandle(start + QPoint(0, distance * step / 10)));
        settleEvents();
        QCOMPARE(m_screen->list()->dropSlot(), 4);
        // Row 1 started at one row height, and the row follows the pointer by the same number of
        // pixels.
        QCOMPARE(dragged->y(), SiteRowWidget::rowHeight + distance);
        QVERIFY(viewport->findChild<QWidget *>(QStringLiteral("dropLine"))->isVisible());
        // The system's pointer is where the hand let go (events sent to a widget leave it behind).
        QCursor::setPos(viewport->mapToGlobal(start + QPoint(0, distance)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onHandle(start + QPoint(0, distance)));
        QCOMPARE(m_screen->list()->draggingRow(), -1);
        // The dropped row is the hovered one.
        settleEvents();
        QCOMPARE(m_screen->list()->hoveredRow(), 3);

        QList<qint64> after;
        for (const SiteModel &site : m_manager->state().sites())
            after << site.id();
        // Taking the second id out of 0, 1, 2, 3, 4 leaves 0, 2, 3, 4. Slot 4 counted the dragged
        // row as well, so the id goes back in at index 3, which gives 0, 2, 3, 1, 4.
        QCOMPARE(after, QList<qint64>({before[0], before[2], before[3], before[1], before[4]}));
        QCOMPARE(m_screen->list()->rowAt(3)->siteId(), before[1]);
        // The order is stored.
        settle(m_manager->whenIdle());
        // QTRY_VERIFY runs the whole expression again on each attempt, so the database is read
        // afresh every time and not just once.
        QTRY_VERIFY([&] {
            QList<qint64> stored;
            for (const SiteModel &site : settle(m_world->database->getAllSites()))
                stored << site.id();
            return stored == after;
        }());

        // The same move through the controller.
        settle(controller()->reorder(1, 4));
        QCOMPARE(m_manager->state().sites().at(3).id(), after[1]);
        QCOMPARE(m_screen->list()->hoveredRow(), 3);
        // Upwards: 3 to 1 puts it back at 1.
        settle(controller()->reorder(3, 1));
        QCOMPARE(m_manager->state().sites().at(1).id(), after[1]);
    }

    void noDragWhileSelected()
    {
        addSite();
        addSite();
        openScreen();
        // The selection is on row 0 and the drag is tried on row 1: a selection anywhere in the
        // list stops dragging.
        controller()->onCheckboxTap(siteAt(0), true);
        QTest::mouseMove(row(1), row(1)->rect().center());
        settleEvents();
        QVERIFY(!row(1)->handle()->isShown());
        // The press is delivered straight to the handle even though it is not shown, so hiding it
        // cannot be the only thing that prevents a drag.
        QTest::mousePress(row(1)->handle(), Qt::LeftButton, {}, row(1)->handle()->rect().center());
        QCOMPARE(m_screen->list()->draggingRow(), -1);
        // Let go again, so that no button is left down for the next test.
        QTest::mouseRelease(row(1)->handle(), Qt::LeftButton, {}, row(1)->handle()->rect().center());
    }

    void namesArePlainText()
    {
        addSite();
        openScreen();
        // The title holds a tag, an ampersand and too much text for one line. The row must report
        // it whole, neither shortened nor interpreted.
        showSites({siteAt(0).copyWith({.title = QStringLiteral("<b>Bold?</b> & a very long title that cannot fit on "
                                                               "one line of the sites screen")})});
        SiteRowWidget *shown = row(0);
        QCOMPARE(shown->titleText(),
            QStringLiteral("<b>Bold?</b> & a very long title that cannot fit on one line of "
                           "the sites screen"));
        auto *title = shown->findChild<QLabel *>(QStringLiteral("siteTitle"));
        QVERIFY(title);
        // QLabel guesses the format by default and would show the tags as bold text, so the format
        // has to be set to plain.
        QCOMPARE(title->textFormat(), Qt::PlainText);
    }

    void screenLifecycle()
    {
        addSite();
        // init has already dropped the previous screen, so neither a current controller nor an
        // open screen may be left over from the test before.
        QVERIFY(!SitesController::current());
        QVERIFY(!SitesScreen::isOpen());
        openScreen();
        QCOMPARE(SitesController::current(), controller());
        QVERIFY(m_manager->operations().review().sitesScreenOpen());
        // Hiding the screen counts as closing it for the review step, although screen and
        // controller live on. Showing it again turns this back.
        m_screen->hide();
        QVERIFY(!m_manager->operations().review().sitesScreenOpen());
        m_screen->show();
        QVERIFY(m_manager->operations().review().sitesScreenOpen());

        // The app bar's dimming.
        QCOMPARE(m_screen->listOpacity(), 1.0);
        m_screen->setRefreshing(true);
        // Caught partway: the opacity must lie strictly between the two ends, which shows that it
        // fades and does not jump.
        QTest::qWait(100);
        QVERIFY(m_screen->listOpacity() < 1.0 && m_screen->listOpacity() > 0.4);
        QTRY_COMPARE(m_screen->listOpacity(), 0.4);
        m_screen->setRefreshing(false);
        QTRY_COMPARE(m_screen->listOpacity(), 1.0);
        // At full opacity the effect is taken off altogether, since a widget with an effect is
        // painted through an offscreen pixmap each time.
        QVERIFY(!m_screen->graphicsEffect());
        QVERIFY(SitesController::current());

        m_screen.reset();
        QVERIFY(!SitesController::current());
        QVERIFY(!m_manager->operations().review().sitesScreenOpen());
    }

    // Icons come over HTTP once, are kept on disk under a hash of the address, user-only.
    void faviconsAreCachedOnDisk()
    {
        RawHttpServer server;
        server.body = pngBytes(Qt::red);
        const QString base = server.url(QStringLiteral("/")).toString().chopped(1);
        addSite();
        openScreen();
        // The record goes through its JSON form, where address and icon can be replaced under the
        // service's field names while all other values stay.
        QVariantMap values = siteAt(0).toJson();
        values.insert(QStringLiteral("full_url"), base);
        values.insert(QStringLiteral("favicon"), QStringLiteral("/favicon.png"));
        showSites({SiteModel::fromJson(values)});
        const SiteModel site = siteAt(0);
        QCOMPARE(site.fullUrl(), base);
        const QString address = base + QStringLiteral("/favicon.png");
        const QString file = FaviconCache::instance().diskPath(address);
        // The file's name must not give away which host the icon came from.
        QVERIFY(!file.contains(QStringLiteral("127.0.0.1")));
        QTRY_VERIFY(QFile::exists(file));
        // Keeps only the read rights of group and others, and neither may be set.
        QCOMPARE(
            QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QTRY_VERIFY(!FaviconCache::instance().icon(address, 32).isNull());

        // Next run: from disk, while the network answers nothing useful.
        FaviconCache::instance().clearMemory();
        // Emptying the memory stands in for a restart. As the server now fails, a picture returned
        // at once can only have come from the disk, and its red pixel shows that it is the same
        // one.
        server.status = 500;
        QVERIFY(!FaviconCache::instance().icon(address, 32).isNull());
        QCOMPARE(FaviconCache::instance().icon(address, 32).pixelColor(0, 0), QColor(Qt::red));
    }

    void iconAddressStaysOnTheSite_data()
    {
        QTest::addColumn<QString>("favicon");
        QTest::addColumn<QString>("address");
        const QString site = QStringLiteral("https://shop.vantle.test");
        QTest::newRow("root path") << "/favicon.ico" << site + "/favicon.ico";
        QTest::newRow("relative path") << "img/icon.png" << site + "/img/icon.png";
        QTest::newRow("user info trick") << "@127.0.0.3:18299/probe" << site + "/@127.0.0.3:18299/probe";
        // The query is dropped, so a request for an icon cannot carry parameters to the site.
        QTest::newRow("query of the service's choosing") << "/admin/reboot?confirm=yes" << site + "/admin/reboot";
        QTest::newRow("fragment") << "/i.png#top" << site + "/i.png";
        // The scheme may differ, as long as the host is the same and neither address names a port.
        QTest::newRow("plain http, same host") << "http://shop.vantle.test/i.png"
                                               << "http://shop.vantle.test/i.png";
        // From here on an empty result means that there is no address to ask.
        QTest::newRow("another host") << "https://evil.test/i.png"
                                      << "";
        QTest::newRow("network path") << "//evil.test/i.png"
                                      << "";
        QTest::newRow("another port") << "https://shop.vantle.test:8443/i.png"
                                      << "";
        QTest::newRow("user info") << "https://me@shop.vantle.test/i.png"
                                   << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    // The favicon value is resolved against the site's address as a browser would, and only an
    // address on the site's own host and port is ever asked for.
    void iconAddressStaysOnTheSite()
    {
        QFETCH(QString, favicon);
        QFETCH(QString, address);
        QCOMPARE(FaviconCache::siteIconAddress(QStringLiteral("https://shop.vantle.test"), favicon), address);
    }

    void iconRequestsStayOnTheSite_data()
    {
        QTest::addColumn<QString>("favicon"); // %1: the port of another server
        QTest::addColumn<bool>("redirected");
        QTest::newRow("user info trick") << "@127.0.0.1:%1/probe" << false;
        QTest::newRow("redirect to another port") << "/favicon.png" << true;
    }

    // Neither the icon value nor a redirect takes the app to another server.
    void iconRequestsStayOnTheSite()
    {
        QFETCH(QString, favicon);
        QFETCH(bool, redirected);
        RawHttpServer site;
        RawHttpServer probe;
        // The probe would answer with a good picture. It is there to record whether anything asks
        // it at all.
        probe.body = pngBytes(Qt::red);
        site.body = pngBytes(Qt::green);
        if (redirected) {
            site.status = 302;
            site.headers = "Location: " + probe.url(QStringLiteral("/probe")).toEncoded() + "\r\n";
        }
        FaviconCache::instance().clearMemory();
        addSite();
        openScreen();
        QVariantMap values = siteAt(0).toJson();
        values.insert(QStringLiteral("full_url"), site.url(QStringLiteral("/")).toString().chopped(1));
        // Puts the probe's port in place of %1. The redirect row has no such marker, so its value
        // stays as it is.
        values.insert(QStringLiteral("favicon"), favicon.arg(probe.url().port()));
        showSites({SiteModel::fromJson(values)});

        // The site's own request comes first; without this wait an untouched probe would prove
        // nothing. The 300 ms then leave time for a redirect to be followed.
        QTRY_VERIFY(!site.lastRequest.isEmpty());
        QTest::qWait(300);
        QVERIFY2(probe.lastRequest.isEmpty(), probe.lastRequest.constData());
    }

    void iconsOnlyFromPublicAddresses_data()
    {
        QTest::addColumn<QString>("service"); // empty: the reference server, on this machine
        QTest::addColumn<QString>("fullUrl"); // %1: the site server's port
        QTest::addColumn<QByteArray>("requested"); // empty: the site server is never reached
        const QString elsewhere = QStringLiteral("https://api.vantle.example/v1");
        // With the service on a public address, this machine is refused under each of its names,
        // and https does not change that.
        QTest::newRow("another loopback host") << elsewhere << "http://127.0.0.3:%1" << QByteArray();
        QTest::newRow("this machine by name, https") << elsewhere << "https://localhost:%1" << QByteArray();
        QTest::newRow("this machine by name, http") << elsewhere << "http://localhost:%1" << QByteArray();
        QTest::newRow("reference server: this machine, no query")
            << QString() << "http://127.0.0.3:%1" << QByteArray("GET /admin/reboot HTTP/1.1\r\n");
    }

    // The service chooses the site's address, so an icon is fetched only from public addresses
    // over https, unless the service itself is on this machine; and never with its query.
    void iconsOnlyFromPublicAddresses()
    {
        QFETCH(QString, service);
        QFETCH(QString, fullUrl);
        QFETCH(QByteArray, requested);
        RawHttpServer site(QHostAddress::Any);
        site.body = pngBytes(Qt::green);
        // A row without a service address keeps the one of the reference server.
        FaviconCache::instance().setServiceAddress(service.isEmpty() ? m_world->config.apiBaseUrl : service);
        // Puts the shared cache's service address back on every way out, including the early
        // return and a failed check.
        const auto restore
            = qScopeGuard([this] { FaviconCache::instance().setServiceAddress(m_world->config.apiBaseUrl); });
        FaviconCache::instance().clearMemory();
        addSite();
        openScreen();
        QVariantMap values = siteAt(0).toJson();
        values.insert(QStringLiteral("full_url"), fullUrl.arg(site.url().port()));
        values.insert(QStringLiteral("favicon"), QStringLiteral("/admin/reboot?confirm=yes"));
        const QString address = FaviconCache::siteIconAddress(values.value("full_url").toString(), "/admin/reboot");
        // An icon left on disk would be used without a request, and the server would see nothing.
        QFile::remove(FaviconCache::instance().diskPath(address));
        // Both spies listen before the sites are shown, so a signal sent right away is not missed.
        QSignalSpy arrived(&FaviconCache::instance(), &FaviconCache::arrived);
        QSignalSpy unavailable(&FaviconCache::instance(), &FaviconCache::unavailable);
        showSites({SiteModel::fromJson(values)});

        if (requested.isEmpty()) {
            QTRY_COMPARE(unavailable.size(), 1);
            QCOMPARE(unavailable.at(0).at(0).toString(), address);
            // Counts connections, not requests: the server must not even be contacted.
            QCOMPARE(site.connections, 0);
            return;
        }
        QTRY_COMPARE(arrived.size(), 1);
        // The expected line goes on with the HTTP version right after the path, so a query sent
        // along would break the match.
        QVERIFY2(site.lastRequest.startsWith(requested), site.lastRequest.constData());
    }

    void iconsAreBoundedBeforeDecoding_data()
    {
        QTest::addColumn<QSize>("served");
        QTest::addColumn<QSize>("kept"); // empty: refused
        QTest::newRow("5000 × 5000") << QSize(5000, 5000) << QSize();
        // Only 16400 pixels in all, but one side is above 1024: the limit holds for each side and
        // not just for the area.
        QTest::newRow("1025 × 16") << QSize(1025, 16) << QSize();
        QTest::newRow("1024 × 1024") << QSize(1024, 1024) << QSize(64, 64);
        // Scaled to fit 64 × 64 with its proportions kept, so 300 × 150 becomes 64 × 32. The 16 ×
        // 16 picture of the next row is not enlarged.
        QTest::newRow("300 × 150") << QSize(300, 150) << QSize(64, 32);
        QTest::newRow("16 × 16") << QSize(16, 16) << QSize(16, 16);
    }

    // A picture above 1024 × 1024 pixels is never decoded; what is kept, in memory and on disk,
    // is at most twice the 32 pixels the row draws.
    void iconsAreBoundedBeforeDecoding()
    {
        QFETCH(QSize, served);
        QFETCH(QSize, kept);
        RawHttpServer server;
        server.body = pngBytes(Qt::red, served);
        // The size is part of the address, so every row of the table has its own entry in the
        // cache.
        const QString address
            = server.url(QStringLiteral("/icon-%1x%2.png").arg(served.width()).arg(served.height())).toString();
        FaviconCache::instance().clearMemory();
        QFile::remove(FaviconCache::instance().diskPath(address));
        QSignalSpy arrived(&FaviconCache::instance(), &FaviconCache::arrived);
        // Nothing is in memory or on disk, so the first call returns an empty picture and starts
        // the download; arrived tells when it is ready.
        QVERIFY(FaviconCache::instance().icon(address, 32).isNull());
        QTRY_VERIFY(!server.lastRequest.isEmpty());
        if (kept.isEmpty()) {
            // This test expects no signal for a refusal, so it waits a fixed time and then looks
            // for traces in the signals, in memory and on disk.
            QTest::qWait(300);
            QVERIFY(arrived.isEmpty());
            QVERIFY(FaviconCache::instance().icon(address, 32).isNull());
            QVERIFY(!QFile::exists(FaviconCache::instance().diskPath(address)));
            return;
        }
        QTRY_COMPARE(arrived.size(), 1);
        QCOMPARE(FaviconCache::instance().icon(address, 32).size(), kept);
        // Reads the size from the saved file itself, which shows that the reduced picture was
        // stored and not the one served.
        QCOMPARE(QImageReader(FaviconCache::instance().diskPath(address)).size(), kept);
    }

    void placeholderWhenTheIconFails()
    {
        RawHttpServer server;
        server.status = 404;
        addSite();
        openScreen();
        QVariantMap values = siteAt(0).toJson();
        values.insert(QStringLiteral("full_url"), server.url(QStringLiteral("/")).toString().chopped(1));
        values.insert(QStringLiteral("favicon"), QStringLiteral("/missing.png"));
        showSites({SiteModel::fromJson(values)});
        QTest::qWait(300);
        QWidget *favicon = row(0)->findChild<QWidget *>(QStringLiteral("siteFavicon"));
        QVERIFY(favicon);
        // A failed icon must leave the row with something to draw, and it must not bother the user
        // with a toast.
        const QImage shown = favicon->grab().toImage();
        QVERIFY(!shown.isNull());
        QVERIFY(m_world->toast.shown.isEmpty());
    }

    void screenshots()
    {
        // Several sites: changes, a selected site mid-transfer, a deleted site, a missing folder, long names.
        const QStringList titles {QStringLiteral("Portfolio"),
            QStringLiteral("The Extraordinarily Long Name Of A Company Website That Keeps Going"),
            QStringLiteral("Bakery"), QStringLiteral("Old campaign"), QStringLiteral("Photography journal"),
            QStringLiteral("Docs")};
        for (int i = 0; i < titles.size(); ++i)
            addSite();
        openScreen();
        // Called after the checks below, so the titles go onto the records as they are by then.
        // Only the title changes; ids and addresses are kept.
        const auto retitle = [&] {
            QList<SiteModel> titled;
            for (int i = 0; i < titles.size(); ++i)
                titled << siteAt(i).copyWith({.title = titles[i]});
            showSites(titled);
        };
        const auto idAt = [this](int index) { return siteAt(index).id(); };
        // Row 0 gets a change on each side, rows 1 and 2 local files only, row 3 is deleted on the
        // server, and row 5 loses its folder. Row 4 gets its storage flag directly in the state.
        m_world->server().writeRemoteFile(siteAt(0).pid(), QStringLiteral("news.html"), "<p>remote</p>");
        writeLocal(siteAt(0), QStringLiteral("local.html"), "<p>local</p>");
        writeLocal(siteAt(1), QStringLiteral("a.html"), "a");
        writeLocal(siteAt(1), QStringLiteral("b.html"), "b");
        writeLocal(siteAt(2), QStringLiteral("c.html"), "c");
        m_world->server().deleteSite(siteAt(3).pid());
        QVERIFY(QDir(*siteAt(5).localPath()).removeRecursively());
        settle(m_manager->monitor().checkAllSitesForRemoteChanges());
        settle(m_manager->monitor().checkAllSitesForLocalChanges());
        m_manager->monitor().checkLocalFoldersExistence(m_manager->state().sites());
        m_manager->state().setFlag(Flag::storageFull, idAt(4), true);
        retitle();
        save(m_screen.get(), QStringLiteral("sites-screen"));

        // Selects the third site for upload, as a click on its local indicator would. The progress
        // is then set by hand, and the wait lets the bar reach it.
        controller()->onLocalUpdateTap(siteAt(2));
        m_manager->state().safeUpdateUploads(idAt(2), 0.456);
        QTest::qWait(400);
        save(m_screen.get(), QStringLiteral("sites-screen-transfer"));
        // The transfer is taken out of the state before another site is selected, so that the next
        // picture shows a plain selection.
        m_manager->state().safeRemoveUploads(idAt(2));
        controller()->onRemoteUpdateTap(siteAt(0));
        settleEvents();
        QTest::qWait(300);
        save(m_screen.get(), QStringLiteral("sites-screen-selected-download"));
        // Ends with nothing selected.
        controller()->onCheckboxTap(siteAt(0), false);
    }
};

// Sets up a full QApplication, which the widgets need. The test class is declared in a source
// file, so its generated moc code has to be included below.
QTEST_MAIN(SitesScreenTest)
#include "sites-screen.test.moc"
