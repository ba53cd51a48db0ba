/*
 * Shows a download's progress as a bar and a line of text, with a button to cancel. Byte counts
 * enter through setProgress, which turns them into a fraction for the bar and a formatted amount
 * for the label. The constructor goes through the same method to set the starting state. The popup
 * does no downloading itself: Cancel just closes its route with the value false.
 */
#include "ui/about/update-progress-popup.widget.h"

#include "core/formats/format-bytes.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

// A rounded track with a blue fill as wide as the progress.
class UpdateProgressPopupWidget::Bar : public QWidget {
public:
    Bar()
    {
        setFixedHeight(8);
        CurrentTheme::follow(this, [this] { update(); });
    }
    void setFraction(double fraction)
    {
        // Clamped here, so a count that runs past the total, such as 1.2, still paints a full bar.
        m_fraction = std::clamp(fraction, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track = QRectF(rect());
        painter.setBrush(ThemeColorsX::themeColors().progressBarBack);
        painter.drawRoundedRect(track, 4, 4);
        // At zero the track stays empty; without this return the minimum width below would paint a
        // dot.
        if (m_fraction <= 0)
            return;
        QRectF fill = track;
        // The fill is never narrower than the bar is high, which leaves room for both rounded
        // ends. On a track 312 wide and 8 high, 1% would be 3.12 and is drawn as 8, while 50% is
        // drawn as 156.
        fill.setWidth(std::max(track.height(), track.width() * m_fraction));
        painter.setBrush(AppColors::blue);
        painter.drawRoundedRect(fill, 4, 4);
    }

private:
    double m_fraction = 0;
};

UpdateProgressPopupWidget::UpdateProgressPopupWidget(const QString &version, qint64 total, QWidget *parent)
    : QWidget(parent)
    , m_bar(new Bar)
    , m_amount(new TextLabelWidget({}, TextStyle().smallSize().regularWeight().secondaryColor()))
    , m_cancel(new ButtonWidget(QStringLiteral("Cancel"), [this] { PopupRouteWidget::close(this, false); }))
{
    setFixedWidth(360);
    auto *title = new TextLabelWidget(
        QStringLiteral("Downloading Update"), TextStyle().lSize().mediumWeight().buttonTextColor());
    auto *subtitle = new TextLabelWidget({}, TextStyle().slSize().regularWeight());
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setText(QStringLiteral("Vantle Desktop App %1").arg(version));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setBorderless(true);
    // The background is a colour copied from the theme, so it has to be set again when the theme
    // changes.
    auto applyCancel = [this] { m_cancel->setBackground(ThemeColorsX::themeColors().hover); };
    applyCancel();
    CurrentTheme::follow(this, applyCancel);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(subtitle);
    column->addSpacing(18);
    column->addWidget(m_bar);
    column->addSpacing(8);
    column->addWidget(m_amount);
    column->addSpacing(20);
    column->addWidget(m_cancel);
    setProgress(0, total);
}

void UpdateProgressPopupWidget::setProgress(qint64 received, qint64 total)
{
    // An unknown total of zero or less gives 0 and avoids the division; 50 of 200 gives 0.25. This
    // field keeps the raw ratio, and limiting it to 1 is left to the bar.
    m_fraction = total > 0 ? double(received) / double(total) : 0;
    m_bar->setFraction(m_fraction);
    m_amountText = QStringLiteral("%1 of %2").arg(formatBytes(double(received)), formatBytes(double(total)));
    m_amount->setText(m_amountText);
}

QString UpdateProgressPopupWidget::amountText() const
{
    return m_amountText;
}
