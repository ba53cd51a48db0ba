#pragma once

#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/theme/image-asset.h"

#include <QImage>
#include <QString>
#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// The pieces of the app bar, each drawn by itself so that its animation stays cheap.

// The logo, or the spark loader while a refresh runs, cross-fading over one second.
class LogoRefreshButton : public TappableWidget {
    Q_OBJECT
public:
    explicit LogoRefreshButton(std::function<void()> onTap, QWidget *parent = nullptr);
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return m_refreshing; }

protected:
    void tap() override;

private:
    std::function<void()> m_onTap;
    QGraphicsOpacityEffect *m_logoOpacity;
    QGraphicsOpacityEffect *m_loaderOpacity;
    QVariantAnimation *m_fade;
    QWidget *m_loader;
    bool m_refreshing = false;
};

// The "add" icon in a box that widens, turns blue and glows while hovered or open.
class AddButton : public QWidget {
    Q_OBJECT
public:
    explicit AddButton(QWidget *parent = nullptr);
    void setMenuOpen(bool open);
    // 0 at rest, 1 hovered or open.
    double emphasis() const { return m_emphasis; }

    QSize sizeHint() const override { return QSize(40, 40); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void animate();
    QVariantAnimation *m_animation;
    double m_emphasis = 0;
    bool m_hovered = false;
    bool m_open = false;
};

// The icon of the current theme mode; a new icon fades and scales in over 200 ms.
class ThemeSwitchButton : public TappableWidget {
    Q_OBJECT
public:
    ThemeSwitchButton(ImageAsset icon, std::function<void()> onTap, QWidget *parent = nullptr);
    void setIcon(ImageAsset icon);
    ImageAsset icon() const { return m_icon; }

    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void tap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    ImageAsset m_icon;
    std::function<void()> m_onTap;
    QVariantAnimation *m_switch;
    double m_progress = 1;
};

// The user's picture in a 24 × 24 circle with a ring (blue while the menu is open), and the
// small dropdown arrow after it.
class AvatarButton : public QWidget {
    Q_OBJECT
public:
    explicit AvatarButton(QWidget *parent = nullptr);
    void setAvatarUrl(const QString &url);
    void setMenuOpen(bool open);
    bool menuOpen() const { return m_open; }
    // The image shown now: the loaded picture, or the packaged blank avatar.
    bool showsBlankAvatar() const { return m_picture.isNull(); }

    QSize sizeHint() const override { return QSize(24 + 4 + 9, 28); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pictureArrived(const QString &address);
    QString m_url;
    QImage m_picture;
    bool m_open = false;
};
