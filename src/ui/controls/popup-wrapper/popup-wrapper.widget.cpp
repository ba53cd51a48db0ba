/*
 * Centres a bordered card around the given content and opens it with a scale and a fade. The
 * wrapper registers a controller under a unique tag; its frame signals reach applyFrame(), which
 * feeds the effect on the card, and its finished signal drops that effect. Until then the card is
 * painted both as the effect's backdrop and inside the faded pixmap. Both go through paintCard(),
 * so the look does not change when the effect goes.
 */
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"

#include "core/registry/service-registry.h"
#include "ui/controls/popup-wrapper/animated-frame.effect.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"
#include "ui/theme/current-theme.h"
#include "ui/toast/toast-layer.widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QUuid>
#include <QVBoxLayout>

namespace {
// The card itself: paints its background and border and keeps clicks inside it.
class PopupCard : public QWidget {
public:
    explicit PopupCard(QWidget *content)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto *layout = new QVBoxLayout(this);
        // Leaves room for the 1-wide border, which the content would otherwise cover.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(content);
        // paintCard() reads the colours at each paint, so a repaint is enough after a theme
        // change.
        CurrentTheme::follow(this, [this] { update(); });
    }

    static void paintCard(QPainter &painter, const QRectF &box)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
        painter.setPen(QPen(colors.buttonBorder, 1));
        painter.setBrush(colors.bg);
        // A 1-wide pen is centred on its path, so the inset of 0.5 keeps the whole stroke inside:
        // in a box 100 wide the side lines cover 0 to 1 and 99 to 100.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.restore();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintCard(painter, rect());
    }
    // An accepted press is not passed on to the parent, so a click on the card does not count as
    // one beside it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};
} // namespace

PopupWrapperWidget::PopupWrapperWidget(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_card(new PopupCard(content))
    , m_content(content)
    , m_tag(QStringLiteral("popup-wrapper-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(edgeMargin, edgeMargin, edgeMargin, edgeMargin);
    ToastLayerWidget::keepClear(m_card);
    layout->addWidget(m_card, 0, Qt::AlignCenter);

    // While opening, the card scales with its background and border in full; only the
    // content fades in over them.
    m_effect = new AnimatedFrameEffect(m_card);
    m_effect->setBackdrop([](QPainter *painter, const QRectF &box) { PopupCard::paintCard(*painter, box); });
    m_card->setGraphicsEffect(m_effect);
    auto *controller = ServiceRegistry::instance().put(std::make_unique<PopupWrapperController>(), m_tag);
    connect(controller, &BaseAnimatedPopupController::frameChanged, this, &PopupWrapperWidget::applyFrame);
    connect(controller, &BaseAnimatedPopupController::finished, this, [this] {
        // Once open, the card is drawn directly: crisp, and no longer redrawn through a pixmap.
        m_card->setGraphicsEffect(nullptr);
        // The widget owned the effect and has just deleted it. With the null, applyFrame() does
        // nothing and contentOpacity() reports 1.
        m_effect = nullptr;
    });
    applyFrame();
}

PopupWrapperWidget::~PopupWrapperWidget()
{
    ServiceRegistry::instance().remove<PopupWrapperController>(m_tag);
}

PopupWrapperController *PopupWrapperWidget::controller() const
{
    return ServiceRegistry::instance().isRegistered<PopupWrapperController>(m_tag)
        ? ServiceRegistry::instance().find<PopupWrapperController>(m_tag)
        : nullptr;
}

void PopupWrapperWidget::applyFrame()
{
    if (!m_effect)
        return;
    // The scale runs from 0.9 to 1 as the opacity runs from 0 to 1: halfway along the eased value
    // they are 0.95 and 0.5.
    const PopupWrapperController *frame = controller();
    if (frame)
        m_effect->setFrame(frame->scale(), frame->opacity(), 0);
}

double PopupWrapperWidget::contentOpacity() const
{
    const PopupWrapperController *frame = controller();
    return m_effect && frame ? frame->opacity() : 1.0;
}
