#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class SitesController;
class SitesDownloadUploadButtonWidget;
class SitesListWidget;
class SitesManagerService;

// The list of the user's sites with their state, and the big upload/download button of the
// selected site. A view over SitesManagerService through SitesController, which the
// screen registers in the service registry while it exists (SitesController::current()).
class SitesScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the controller from the registry (configuration, sign-in, sites manager, toasts,
    // URL launcher, folders, analytics).
    explicit SitesScreen(QWidget *parent = nullptr);
    // Registers and uses the given controller (tests, benchmarks).
    explicit SitesScreen(std::unique_ptr<SitesController> controller, QWidget *parent = nullptr);
    ~SitesScreen() override;

    SitesController *controller() const { return m_controller; }
    SitesListWidget *list() const { return m_list; }
    // The bottom button; null while no site is selected.
    SitesDownloadUploadButtonWidget *bottomButton() const { return m_button; }

    // While the app bar refreshes, the screen is drawn at 40 % opacity, fading over 300 ms.
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return m_refreshing; }
    double listOpacity() const { return m_opacity; }

    // Whether a sites screen exists and is not hidden (SiteReview::sitesScreenOpen).
    static bool isOpen();

private:
    void setUp();
    void updateButton();

    SitesController *m_controller = nullptr;
    QPointer<SitesManagerService> m_manager;
    SitesListWidget *m_list = nullptr;
    SitesDownloadUploadButtonWidget *m_button = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QTimer *m_clock = nullptr;
    bool m_refreshing = false;
    double m_opacity = 1.0;
    QVariantAnimation *m_fade = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
};
