/*
 * Builds the about dialog in two states that share one column: a spinner, and a details block that
 * starts hidden. The constructor lays out both and queues the load. The load waits for the version
 * information and passes it to the step that fills the labels, swaps the two states and signals
 * completion. A theme change recolours the spinner.
 */
#include "ui/about/about-popup.widget.h"

#include "core/updates/update.service.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/button/progress-circle.widget.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/popup-wrapper/popup-with-header.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/theme/current-theme.h"

#include <QDate>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSquareSide = 68;
constexpr int kSquareRadius = 20;
constexpr int kLogoSide = 40;

// The logo always sits on white, so the light-theme drawing is the one that shows.
class LogoSquare : public QWidget {
public:
    LogoSquare()
    {
        setFixedSize(kSquareSide, kSquareSide);
        auto *logo = new IconWidget(QStringLiteral("assets/icons/light-theme-logo.svg"));
        logo->setObjectName(QStringLiteral("aboutLogo"));
        logo->setIconSize(kLogoSide, kLogoSide);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(logo, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), kSquareRadius, kSquareRadius);
    }
};

// Hands back the label it was given, so it can wrap a construction inside the initializer list.
// Plain text makes markup characters in a string show literally.
TextLabelWidget *centred(TextLabelWidget *label)
{
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The update service may be null. The widgets made in the initializer list have no parent yet; the
// layouts below give them one.
AboutPopupWidget::AboutPopupWidget(UpdateService *updates, QWidget *parent)
    : QWidget(parent)
    , m_updates(updates)
    , m_spinner(new ProgressCircleWidget(20, 2))
    , m_details(new QWidget)
    , m_version(centred(new TextLabelWidget({}, TextStyle().slSize().regularWeight())))
    , m_copyright(centred(new TextLabelWidget({}, TextStyle().smallSize().regularWeight())))
{
    // Run once for the present theme, then again by the theme follower when the theme changes.
    auto tintSpinner = [this] { m_spinner->setColor(ThemeColorsX::themeColors().buttonText); };
    tintSpinner();
    CurrentTheme::follow(m_spinner, tintSpinner);

    auto *name = centred(
        new TextLabelWidget(QStringLiteral("Vantle Desktop App"), TextStyle().lSize().boldWeight().buttonTextColor()));
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    details->addWidget(new LogoSquare, 0, Qt::AlignHCenter);
    details->addSpacing(16);
    details->addWidget(name);
    details->addSpacing(8);
    details->addWidget(m_version);
    details->addSpacing(4);
    details->addWidget(m_copyright);
    // Without a service no button is made and checkForUpdatesButton() returns null, so callers
    // must test it.
    if (m_updates) {
        m_check = new ButtonWidget(QStringLiteral("Check for Updates"), [this] {
            // Started, not awaited: the update framework goes on in its own dialogs.
            auto checking = m_updates->checkForUpdatesManually();
            Q_UNUSED(checking);
        });
        m_check->setObjectName(QStringLiteral("checkForUpdates"));
        details->addSpacing(22);
        details->addWidget(m_check, 0, Qt::AlignHCenter);
    }
    m_details->hide();

    auto *body = new QWidget;
    body->setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(body);
    // The side margins leave 360 - 29 - 29 = 302 pixels for the details.
    column->setContentsMargins(29, 28, 29, 28);
    column->addWidget(m_spinner, 0, Qt::AlignCenter);
    column->addWidget(m_details);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new PopupWithHeaderWidget(
        QStringLiteral("About Vantle Desktop App"), [this] { PopupRouteWidget::close(this); }, body));

    // Started on the event loop, not awaited: the dialog is shown with its spinner first and
    // fills itself in once the information is read, however fast the read is.
    QTimer::singleShot(0, this, [this] {
        auto loading = load();
        Q_UNUSED(loading);
    });
}

QString AboutPopupWidget::versionText(const AppVersion::Info &info)
{
    // Version 2.1.0 with build 45 gives "Version 2.1.0 (45)". Passing both values in one arg()
    // call keeps a percent sign in the first from being taken as a placeholder.
    return QStringLiteral("Version %1 (%2)").arg(info.version, info.buildNumber);
}

QString AboutPopupWidget::copyrightText(int year)
{
    return QStringLiteral("© %1 Vantle. All rights reserved.").arg(year);
}

QCoro::Task<void> AboutPopupWidget::load()
{
    // The dialog can be closed while the read is suspended. The guarded pointer lives in the
    // coroutine and is tested after the wait, before any member is touched.
    const QPointer<AboutPopupWidget> self(this);
    auto reading = AppVersion::read();
    const AppVersion::Info info = co_await std::move(reading);
    if (self)
        showInfo(info);
}

void AboutPopupWidget::showInfo(const AppVersion::Info &info)
{
    // The texts are set before the details appear, and the loading flag is cleared before the
    // signal, so a slot on loaded() finds isLoading() false and the labels filled.
    m_version->setText(versionText(info));
    m_copyright->setText(copyrightText(QDate::currentDate().year()));
    m_spinner->hide();
    m_details->show();
    m_loading = false;
    Q_EMIT loaded();
}
