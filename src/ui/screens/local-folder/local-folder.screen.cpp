/*
 * Lets a person choose the folder for local sites and go on to the download screen. Browse and
 * Continue start work in the LocalFolderController without waiting for it; its signals then
 * refresh the folder name, the breadcrumb bar and the Continue button. The screen keeps no copy of
 * the chosen folder and reads it from the controller at each refresh, so the controller must be
 * registered before the screen is built.
 */
#include "ui/screens/local-folder/local-folder.screen.h"

#include "core/registry/service-registry.h"
#include "core/screens/local-folder/local-folder.controller.h"
#include "ui/controls/button/big-button-wrapper.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The blue, a shade deeper, so the white "Continue" reads on it.
const QColor kContinueBlue = ReadableColors::underWhiteText(QColor(0xFF3E87F8));
const QColor kDisabledGrey(0xFF828282);

// The round badge behind the folder image.
class FolderBadge : public QWidget {
public:
    explicit FolderBadge(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // The sizes depend on each other: 96 less a margin of 20 on both sides leaves exactly the
        // 56 of the icon.
        setFixedSize(96, 96);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        auto *image = new IconWidget(QStringLiteral("assets/images/mac-folder.png"));
        image->setIconSize(56, 56);
        layout->addWidget(image, 0, Qt::AlignCenter);
        CurrentTheme::follow(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A copy, so the alpha set next leaves the theme's own colour as it is.
        QColor tint = CurrentTheme::instance().colors().badgeTint;
        tint.setAlphaF(0.2);
        painter.setBrush(tint);
        painter.drawEllipse(rect());
    }
};

} // namespace

LocalFolderScreen::LocalFolderScreen(QWidget *parent)
    : QWidget(parent)
    , m_controller(Registry::find<LocalFolderController>())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 0, 32, 0);
    body->setSpacing(16);
    body->addStretch(1);
    body->addWidget(new FolderBadge, 0, Qt::AlignHCenter);

    // The ellipsis flag is a field and cannot join the call chain, so a lambda, called at once,
    // builds the style. A long folder name is then cut instead of widening the window.
    m_name = new TextLabelWidget({}, [] {
        TextStyle style = TextStyle().regularSize().mediumWeight();
        style.ellipsis = true;
        return style;
    }());
    m_name->setAlignment(Qt::AlignCenter);
    body->addWidget(m_name);

    auto *prompt
        = new TextLabelWidget(QStringLiteral("Set a local folder where you want to keep your websites on Vantle"),
            TextStyle().smallSize().regularWeight());
    prompt->setWordWrap(true);
    prompt->setAlignment(Qt::AlignCenter);
    body->addWidget(prompt);

    m_bar = new LocalFolderBreadcrumbWidget;
    body->addWidget(m_bar);

    m_browse = new ButtonWidget(QStringLiteral("Browse..."), [this] {
        // Started, not awaited: the chooser runs without blocking the window.
        auto browsing = m_controller->browseForFolder();
        Q_UNUSED(browsing);
    });
    body->addWidget(m_browse, 0, Qt::AlignHCenter);
    body->addStretch(1);
    // Joining the outer layout also makes the body's parentless widgets children of the screen.
    // The stretch of 1 gives the body all spare height, which keeps Continue at the bottom edge.
    outer->addLayout(body, 1);

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(
        new TextLabelWidget(QStringLiteral("Continue"), TextStyle().regularSize().mediumWeight().withColor(Qt::white)));
    auto *arrow = new IconWidget(QStringLiteral("assets/icons/arrow-right.svg"));
    arrow->setIconSize(16, 16);
    arrow->setTint(QColor(Qt::white));
    row->addWidget(arrow);
    m_continue = new BigButtonWrapperWidget(content, kContinueBlue, [this] {
        // Started, not awaited.
        auto continuing = m_controller->navigateToDownloadScreen();
        Q_UNUSED(continuing);
    });
    outer->addWidget(m_continue);

    connect(m_controller, &LocalFolderController::breadcrumbsChanged, this, [this] { showBreadcrumbs(); });
    connect(m_controller, &LocalFolderController::canContinueChanged, this, [this] { showContinue(); });
    // The signals bring only later changes, so the present state is shown once here. This has to
    // stay last, since both calls use widgets created above.
    showBreadcrumbs();
    showContinue();
}

// State, colour and tooltip change together, so a grey button is also a disabled one and its
// tooltip says how to enable it. Once enabled, the empty text removes the tooltip.
void LocalFolderScreen::showContinue()
{
    const bool enabled = m_controller->canContinue();
    m_continue->setEnabled(enabled);
    m_continue->setColor(enabled ? kContinueBlue : kDisabledGrey);
    m_continue->setToolTip(enabled ? QString() : QStringLiteral("Choose a folder with Browse... first"));
}

void LocalFolderScreen::showBreadcrumbs()
{
    const QStringList breadcrumbs = m_controller->breadcrumbs();
    // last() needs a non-empty list, so without a folder the name is cleared. For "home", "work",
    // "sites" the name reads "sites", while the bar below gets all three.
    m_name->setText(breadcrumbs.isEmpty() ? QString() : breadcrumbs.last());
    m_bar->setBreadcrumbs(breadcrumbs);
}
