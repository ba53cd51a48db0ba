/*
 * Builds the top bar and wires it to a controller that outlives it. Input travels out through
 * callbacks that call the controller. State comes back through the controller's signals and two
 * open flags, and the constructor also applies most of the present state by hand, since a signal
 * tells only of later changes. The add menu stays outside the layout and is placed by
 * placeAddMenu(), while the user menu's items are rebuilt whole by refreshUserMenu().
 */
#include "ui/app-bar/my-app-bar.widget.h"

#include "core/auth/auth.service.h"
#include "core/logging/detached-work.h"
#include "core/registry/service-registry.h"
#include "ui/app-bar/app-bar-buttons.widget.h"
#include "ui/app-bar/my-app-bar.controller.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/theme/text-style-helpers.h"

#include <QFontMetricsF>
#include <QHBoxLayout>

MyAppBarWidget::MyAppBarWidget(MyAppBarController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setFixedHeight(barHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(12);

    // The callback holds the controller, not the bar, so the work a tap starts does not reach back
    // into this widget.
    m_logo = new LogoRefreshButton(
        [controller] { startLogged(controller->onLogoTap(), QStringLiteral("MyAppBarWidget: refresh")); });
    m_logo->setObjectName(QStringLiteral("app-bar-logo"));
    layout->addWidget(m_logo);
    layout->addStretch(1);

    m_themeSwitch = new ThemeSwitchButton(controller->themeIcon(),
        [controller] { startLogged(controller->switchTheme(), QStringLiteral("MyAppBarWidget: theme switch")); });
    m_themeSwitch->setObjectName(QStringLiteral("app-bar-theme"));
    layout->addWidget(m_themeSwitch);

    // The menu starts with no items and the minimum width; refreshUserMenu() at the end of the
    // constructor supplies both.
    m_avatar = new AvatarButton;
    m_userMenu
        = new DropdownOverlayWidget(m_avatar, {}, MyAppBarController::minUserMenuWidth, &controller->isUserMenuOpen);
    m_userMenu->setObjectName(QStringLiteral("app-bar-user-menu"));
    layout->addWidget(m_userMenu);

    m_addButton = new AddButton;
    QList<DropdownMenuItemModel> addItems {
        {QStringLiteral("Download from Vantle"), std::nullopt, [controller] { controller->onDownloadTap(); }},
        {QStringLiteral("Upload from Local Folder"), std::nullopt,
            [controller] {
                startLogged(controller->onUploadFromLocalFolderTap(),
                    QStringLiteral("MyAppBarWidget: upload from a local folder"));
            }},
    };
    // A child of the bar but not in its layout, so the menu can sit in the centre whatever the
    // widths on either side. Its geometry must be set by hand.
    m_addMenu = new DropdownOverlayWidget(m_addButton, addItems, addMenuWidth, &controller->isAddMenuOpen, {}, this);
    m_addMenu->setObjectName(QStringLiteral("app-bar-add-menu"));

    // The notifiers are members: they stop when this bar goes, though the controller stays.
    m_addMenuOpenWatch = controller->isAddMenuOpen.addNotifier(
        [this] { m_addButton->setMenuOpen(m_controller->isAddMenuOpen.value()); });
    m_userMenuOpenWatch = controller->isUserMenuOpen.addNotifier(
        [this] { m_avatar->setMenuOpen(m_controller->isUserMenuOpen.value()); });

    // One function serves the first state and later changes. Placing the menu again at each change
    // gives it a current geometry when it appears.
    auto showAdd = [this](bool show) {
        m_addMenu->setVisible(show);
        placeAddMenu();
    };
    connect(controller, &MyAppBarController::showAddMenuChanged, this, showAdd);
    showAdd(controller->showAddMenu());

    m_userMenu->setVisible(controller->isLoggedIn());
    connect(controller, &MyAppBarController::isLoggedInChanged, m_userMenu, &QWidget::setVisible);
    connect(controller, &MyAppBarController::isRefreshingChanged, m_logo, &LogoRefreshButton::setRefreshing);
    m_logo->setRefreshing(controller->isRefreshing());
    connect(controller, &MyAppBarController::themeIconChanged, this,
        [this] { m_themeSwitch->setIcon(m_controller->themeIcon()); });

    // The service is optional and is looked up only once known to be registered. Without it the
    // menu is filled once, from the controller's e-mail, and the avatar gets no picture address.
    if (ServiceRegistry::instance().isRegistered<AuthService>()) {
        auto *auth = ServiceRegistry::instance().find<AuthService>();
        connect(auth, &AuthService::userProfileChanged, this, &MyAppBarWidget::refreshUserMenu);
        connect(auth, &AuthService::avatarUrlChanged, m_avatar, &AvatarButton::setAvatarUrl);
        m_avatar->setAvatarUrl(auth->avatarUrl());
    }
    refreshUserMenu();
}

void MyAppBarWidget::refreshUserMenu()
{
    // The label is the shortened form, the full e-mail goes beside it: "abcdefghijkl" (12
    // characters) is labelled "abcdefghij...".
    const QString email = m_controller->userEmail();
    const QString label = MyAppBarController::shortEmail(email);
    MyAppBarController *controller = m_controller;
    m_userMenu->setItems({
        {label, email,
            [controller] {
                startLogged(controller->openMainSiteAccountSection(),
                    QStringLiteral("MyAppBarWidget: opening the account page"));
            }},
        {QStringLiteral("Settings"), std::nullopt, [controller] { controller->onAccountTap(); }},
        {QStringLiteral("Sign Out"), std::nullopt, [controller] { controller->logout(); }},
    });
    // The width follows the shortened label: 100 gives 150, while 60 would give 110 and is raised
    // to 130, and 280 would give 330 and is cut to 300.
    const double labelWidth = QFontMetricsF(TextStyle().smallSize().font()).horizontalAdvance(label);
    m_userMenu->setMenuWidth(MyAppBarController::userMenuWidth(labelWidth));
}

void MyAppBarWidget::placeAddMenu()
{
    // Centred on the bar itself, not on the gap between logo and buttons. With a bar 800 wide and
    // 64 high, a 40 by 40 hint lands at x 380, y 12.
    const QSize size = m_addMenu->sizeHint();
    m_addMenu->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void MyAppBarWidget::resizeEvent(QResizeEvent *event)
{
    // The layout follows the new size by itself; the add menu is outside it and has to be moved
    // here.
    QWidget::resizeEvent(event);
    placeAddMenu();
}
