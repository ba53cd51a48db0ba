#include "ui/tray/system-tray-menu-bar.gui.h"

#include "ui/theme/image-asset.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <optional>

namespace {

// The glyph centred in a square of `side`, its aspect ratio kept, and recoloured when a
// colour is given (the glyph's own shape, every pixel in that colour).
QPixmap rendered(QSvgRenderer &renderer, int side, std::optional<QColor> colour)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QSizeF glyph = renderer.viewBoxF().size();
    if (glyph.isEmpty())
        glyph = QSizeF(side, side);
    glyph.scale(side, side, Qt::KeepAspectRatio);
    QRectF target(QPointF(), glyph);
    target.moveCenter(QRectF(pixmap.rect()).center());
    renderer.render(&painter, target);
    if (colour) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), *colour);
    }
    return pixmap;
}

// The colour a template glyph is drawn in. macOS draws it in the menu bar's own colour;
// elsewhere the mask flag means nothing, so it takes the text colour of the desktop's
// palette, which panels follow (light on dark panels).
std::optional<QColor> templateColour(bool isTemplate)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(isTemplate);
    return std::nullopt;
#else
    if (!isTemplate)
        return std::nullopt;
    return QGuiApplication::palette().color(QPalette::WindowText);
#endif
}

} // namespace

SystemTrayMenuBar::SystemTrayMenuBar(QObject *parent)
    : MenuBarFacility(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

SystemTrayMenuBar::~SystemTrayMenuBar() = default;

void SystemTrayMenuBar::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context click opens the menu by itself; a plain click is the press the
        // listener answers.
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT mouseDown();
    });
}

void SystemTrayMenuBar::setIcon(const QString &assetPath, bool isTemplate, int size)
{
    ensureIcon();
    m_assetPath = assetPath;
    m_isTemplate = isTemplate;
    m_size = size;
    drawIcon();
    m_icon->show();
}

void SystemTrayMenuBar::drawIcon()
{
    QSvgRenderer renderer(resourcePathOf(m_assetPath));
    const std::optional<QColor> colour = templateColour(m_isTemplate);
    QIcon icon;
    // Sharp on high-density screens too: the system picks the fitting size.
    icon.addPixmap(rendered(renderer, m_size, colour));
    icon.addPixmap(rendered(renderer, m_size * 2, colour));
    icon.setIsMask(m_isTemplate);
    m_icon->setIcon(icon);
}

bool SystemTrayMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop switched between light and dark: the glyph follows its new text colour.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange && m_icon
        && !m_assetPath.isEmpty())
        drawIcon();
    return MenuBarFacility::eventFilter(watched, event);
}

void SystemTrayMenuBar::setToolTip(const QString &toolTip)
{
    ensureIcon();
    m_icon->setToolTip(toolTip);
}

void SystemTrayMenuBar::setContextMenu(const QList<MenuBarEntry> &entries)
{
    ensureIcon();
    auto menu = std::make_unique<QMenu>();
    for (const MenuBarEntry &entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.label);
        action->setData(entry.key);
        connect(action, &QAction::triggered, this, [this, entry] { Q_EMIT menuItemClicked(entry); });
    }
    m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void SystemTrayMenuBar::popUpContextMenu()
{
    // Where the system already opened the menu for this press, it stays the only one.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void SystemTrayMenuBar::destroy()
{
    m_icon.reset();
    m_menu.reset();
}

bool SystemTrayMenuBar::isShown() const
{
    return m_icon && m_icon->isVisible();
}

bool SystemTrayMenuBar::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
