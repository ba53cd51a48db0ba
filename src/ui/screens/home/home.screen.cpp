/*
 * Lays out the login screen as a vertically centred column and passes its two actions, the link in
 * the welcome text and the login button, to the HomeController. That controller must be registered
 * before the screen is built, as the constructor already reads its loading state.
 */
#include "ui/screens/home/home.screen.h"

#include "core/registry/service-registry.h"
#include "core/screens/home/home.controller.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/logo.widget.h"

#include <QVBoxLayout>

HomeScreen::HomeScreen(QWidget *parent)
    : QWidget(parent)
    , m_controller(Registry::find<HomeController>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 0, 40, 0);
    layout->setSpacing(24);
    layout->addStretch(1);

    auto *logo = new LogoWidget(34);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    m_welcome = new TextLabelWidget(
        QStringLiteral("Welcome to Vantle Sync, a simple way to develop and sync your projects hosted on "
                       "<a href=\"main-site\" style=\"text-decoration:underline;\">Vantle</a>"),
        TextStyle().regularSize().regularWeight().withLineHeight(1.4));
    m_welcome->setTextFormat(Qt::RichText);
    m_welcome->setWordWrap(true);
    m_welcome->setAlignment(Qt::AlignCenter);
    m_welcome->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The link's target is only a marker, not an address to open. With this off, a click arrives
    // as linkActivated and the controller opens the site.
    m_welcome->setOpenExternalLinks(false);
    connect(m_welcome, &QLabel::linkActivated, this, [this] {
        // Started, not awaited: failures of the main-site link reach no one here.
        auto opening = m_controller->openMainSite();
        Q_UNUSED(opening);
    });
    connect(m_welcome, &QLabel::linkHovered, this, [this](const QString &link) {
        // Qt sends an empty link when the pointer leaves it, which brings the arrow back.
        m_welcome->setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    });
    layout->addWidget(m_welcome);

    m_login = new ButtonWidget(QStringLiteral("Login with Vantle Account"), [this] {
        // Started, not awaited: the button shows the sign-in's progress.
        auto signingIn = m_controller->loginWithVantleApp();
        Q_UNUSED(signingIn);
    });
    // The signal below reports only later changes, so a sign-in already running is picked up here.
    m_login->setLoading(m_controller->isLoading());
    connect(m_controller, &HomeController::isLoadingChanged, m_login, &ButtonWidget::setLoading);
    layout->addWidget(m_login, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
