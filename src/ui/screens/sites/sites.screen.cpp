/*
 * Combines the list and the transfer button into one widget and keeps both in step with the sites
 * manager's state. Screens share one controller through the service registry: the first registers
 * it, later ones find it, and the last to be destroyed removes it. setUp connects the manager's
 * signals and then fills the view once; from there a new list goes to setSites, a change to one
 * site refreshes its row, and updateButton creates, updates or removes the button to match the
 * selection.
 */
#include "ui/screens/sites/sites.screen.h"

#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/detached-work.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/telemetry/analytics.service.h"
#include "ui/screens/sites/site-row.widget.h"
#include "ui/screens/sites/sites-download-upload-button.widget.h"
#include "ui/screens/sites/sites-list.widget.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The screens alive now; the controller is shared by them and removed with the last one.
QList<QPointer<SitesScreen>> &liveScreens()
{
    static QList<QPointer<SitesScreen>> screens;
    return screens;
}

// When a controller is already registered, the one passed in is destroyed and the caller gets the
// registered one.
SitesController *registerController(std::unique_ptr<SitesController> controller)
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    if (registry.isBuilt<SitesController>())
        return registry.find<SitesController>();
    return registry.put(std::move(controller));
}

std::unique_ptr<SitesController> controllerFromRegistry()
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    // Analytics is the one optional service: null is passed when it is not registered.
    AnalyticsService *analytics
        = registry.isRegistered<AnalyticsService>() ? registry.find<AnalyticsService>() : nullptr;
    return std::make_unique<SitesController>(Registry::find<AppConfig>(), Registry::find<AuthService>(),
        Registry::find<SitesManagerService>(), Registry::find<ToastService>(), Registry::find<UrlLauncherService>(),
        Registry::find<FolderService>(), analytics);
}

// Started, not awaited: the transfer reports through the manager's state and toasts.
void launch(QCoro::Task<void> task)
{
    startLogged(std::move(task), QStringLiteral("SitesScreen: a transfer"));
}

} // namespace

SitesScreen::SitesScreen(QWidget *parent)
    : QWidget(parent)
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    m_controller = registry.isBuilt<SitesController>() ? registry.find<SitesController>()
                                                       : registerController(controllerFromRegistry());
    setUp();
}

SitesScreen::SitesScreen(std::unique_ptr<SitesController> controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(registerController(std::move(controller)))
{
    setUp();
}

SitesScreen::~SitesScreen()
{
    QList<QPointer<SitesScreen>> &screens = liveScreens();
    // The guarded pointer to this screen is still set here, since Qt clears it only in a base
    // destructor, so it must be removed by value before the emptiness test.
    screens.removeAll(QPointer<SitesScreen>(this));
    screens.removeAll(QPointer<SitesScreen>());
    if (screens.isEmpty()) {
        ServiceRegistry &registry = ServiceRegistry::instance();
        if (m_manager)
            m_manager->operations().review().sitesScreenOpen = [] { return false; };
        // Compared first, so that a different controller registered since then stays.
        if (registry.isBuilt<SitesController>() && registry.find<SitesController>() == m_controller)
            registry.remove<SitesController>();
    }
}

bool SitesScreen::isOpen()
{
    // isHidden() tells the widget's own state, so a shown screen inside a hidden parent still
    // counts as open.
    for (const QPointer<SitesScreen> &screen : liveScreens())
        if (screen && !screen->isHidden())
            return true;
    return false;
}

void SitesScreen::setUp()
{
    setObjectName(QStringLiteral("sitesScreen"));
    liveScreens().append(this);
    SitesManagerService *manager = m_controller->manager();
    m_manager = manager;
    // The hook asks about all live screens and captures none, so it does not depend on this one
    // staying alive.
    manager->operations().review().sitesScreenOpen = [] { return SitesScreen::isOpen(); };

    m_list = new SitesListWidget(m_controller);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_list, 1);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(300);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        if (m_effect)
            m_effect->setOpacity(m_opacity);
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // Fully opaque again: the effect goes, so that scrolling draws directly.
        if (m_opacity >= 1.0 && m_effect) {
            // setGraphicsEffect deletes the old effect, so the pointer must be cleared with it;
            // setRefreshing makes a new one when it finds null.
            setGraphicsEffect(nullptr);
            m_effect = nullptr;
        }
    });

    connect(&manager->state(), &SitesState::sitesChanged, this, [this, manager] {
        m_list->setSites(manager->state().sites());
        updateButton();
    });
    connect(&manager->state(), &SitesState::selectedSiteChanged, this, [this] {
        // The selection affects accents, dividers and handles across the rows, so all built ones
        // are read again.
        m_list->refreshAll();
        updateButton();
    });
    const auto rowAndButton = [this](qint64 id) {
        m_list->refreshRow(id);
        const std::optional<SiteModel> &selected = m_controller->manager()->state().selectedSite();
        if (selected && selected->id() == id)
            updateButton();
    };
    connect(&manager->state(), &SitesState::uploadsChanged, this, rowAndButton);
    connect(&manager->state(), &SitesState::selectedActionChanged, this, rowAndButton);
    connect(&manager->state(), &SitesState::flagChanged, this,
        [rowAndButton](SitesManagerService::Flag, qint64 id) { rowAndButton(id); });
    connect(&manager->state(), &SitesState::countChanged, this,
        [rowAndButton](SitesManagerService::Count, qint64 id) { rowAndButton(id); });

    m_clock = new QTimer(this);
    m_clock->setInterval(60 * 1000);
    connect(m_clock, &QTimer::timeout, m_list, &SitesListWidget::refreshTimes);
    m_clock->start();

    // The signals report only later changes, so the present state is read once here.
    m_list->setSites(manager->state().sites());
    updateButton();
}

void SitesScreen::updateButton()
{
    const std::optional<SiteModel> &selected = m_controller->manager()->state().selectedSite();
    if (!selected) {
        if (m_button) {
            m_layout->removeWidget(m_button);
            m_button->hide();
            // Deleted later, since the click being handled by this button may be what cleared the
            // selection; the null pointer lets the next selection build a new one.
            m_button->deleteLater();
            m_button = nullptr;
        }
        return;
    }
    if (!m_button) {
        SitesController *controller = m_controller;
        m_button = new SitesDownloadUploadButtonWidget([controller](bool download) {
            launch(download ? controller->startDownload() : controller->startUpload());
        });
        m_layout->addWidget(m_button);
    }
    const SiteModel &site = *selected;
    m_button->setState(m_controller->isDownloadDirection(site), m_controller->isItemUploading(site),
        m_controller->getUploadProgress(site), m_controller->changesSubtitle());
}

void SitesScreen::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(this);
        // Starts at the tracked opacity, as a new effect would otherwise draw at Qt's default of
        // 0.7.
        m_effect->setOpacity(m_opacity);
        setGraphicsEffect(m_effect);
    }
    // start() does nothing on a running animation, hence the stop. A reversal midway continues
    // from the present opacity: at 0.7 the way back runs from 0.7 to 1.0, again over 300 ms.
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(refreshing ? 0.4 : 1.0);
    m_fade->start();
}
