#pragma once

#include "core/models/site.model.h"
#include "core/screens/sites/site-row.model.h"
#include "ui/screens/sites/site-status-icon.widget.h"

#include <QColor>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QWidget>
#include <functional>

class DropdownOverlayWidget;
class QHBoxLayout;
class MyCheckboxWidget;
class QVariantAnimation;
class SitesController;
class TextLabelWidget;

// The move icon at the start of a row: pressing it and moving drags the row. It shows only
// while no site is selected and its row is hovered or dragged, fading in over 100 ms.
class SiteDragHandleWidget : public QWidget {
    Q_OBJECT
public:
    explicit SiteDragHandleWidget(QWidget *parent = nullptr);
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    double opacity() const { return m_opacity; }

    std::function<void(QPoint globalPos)> onPress;
    std::function<void(QPoint globalPos)> onMove;
    std::function<void()> onRelease;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_shown = false;
    bool m_pressed = false;
    double m_opacity = 0;
    QVariantAnimation *m_fade;
};

// One site of the list: drag handle, favicon or checkbox, title with the transfer
// dot, address or problem, time of the last synchronisation, the status icon or the change
// indicators and folder icon, and the actions menu. Its pieces are made once and updated in
// place when its state changes.
class SiteRowWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 72;
    static constexpr double menuWidth = 180;

    explicit SiteRowWidget(SitesController *controller, QWidget *parent = nullptr);
    ~SiteRowWidget() override;

    // Updates the content when the state differs from the shown one; true when it did.
    bool setState(const SiteRowModel &state);
    const SiteRowModel &state() const { return m_state; }
    int index() const { return m_state.index; }
    qint64 siteId() const { return m_state.site.id(); }
    void setHandleShown(bool shown);
    // The dividers: over the first row, and under every row (thick and tinted next to the selected row).
    void setDividers(bool first, std::optional<QColor> selectedBelowAccent);
    QColor background() const { return m_background; }
    // The row's tint: green when it stands for a download, blue for an upload.
    QColor accent() const;
    // Rewrites the time text ("5 minutes ago" grows old).
    void refreshTime();

    // The row's pieces, for the screen and the tests; a piece the state hides is null.
    SiteDragHandleWidget *handle() const { return m_handle; }
    MyCheckboxWidget *checkbox() const { return m_state.selected ? m_checkbox : nullptr; }
    QString titleText() const;
    // What a screen reader reads for the row: the site, then its problem or its changes.
    QString accessibleSummary() const;
    QString subtitleText() const;
    QWidget *siteLink() const { return m_link->isHidden() ? nullptr : m_link; }
    QString timeText() const;
    bool showsTransferDot() const { return m_state.transferring; }
    SiteStatusIconWidget *statusIcon() const { return m_statusIcon; }
    QList<SiteChangeIndicatorWidget *> indicators() const;
    QWidget *folderButton() const { return m_folder->isHidden() ? nullptr : m_folder; }
    DropdownOverlayWidget *menuButton() const { return m_menu; }
    // The actions menu's entries in order; a separator is an empty text.
    QStringList menuLabels() const;
    // Runs the menu entry with this label as a click on it would.
    bool runMenuItem(const QString &label);

    std::function<void(SiteRowWidget *, QPoint globalPos)> onDragStart;
    std::function<void(QPoint globalPos)> onDragMove;
    std::function<void()> onDragEnd;
    // The pointer came onto the row (true) or left it.
    std::function<void(SiteRowWidget *, bool entered)> onHover;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void build();
    // Brings the pieces to m_state; `previous` is what they showed (none the first time).
    void apply(const std::optional<SiteRowModel> &previous);
    void applyTrailing();
    void placeIndicator(SiteChangeIndicatorWidget *&indicator, bool shown, SiteChangeIndicatorWidget::Kind kind,
        const QString &linkText, const QString &dateText, int position);
    void applyMenu();
    QColor targetBackground() const;

    SitesController *m_controller;
    SiteRowModel m_state;
    bool m_shown = false;
    bool m_first = false;
    std::optional<QColor> m_selectedBelowAccent;
    QColor m_background = Qt::transparent;
    QVariantAnimation *m_backgroundAnimation;

    QWidget *m_content = nullptr;
    SiteDragHandleWidget *m_handle = nullptr;
    MyCheckboxWidget *m_checkbox = nullptr;
    QWidget *m_favicon = nullptr;
    QWidget *m_dot = nullptr;
    TextLabelWidget *m_title = nullptr;
    QWidget *m_link = nullptr;
    TextLabelWidget *m_problem = nullptr;
    TextLabelWidget *m_time = nullptr;
    SiteStatusIconWidget *m_statusIcon = nullptr;
    SiteChangeIndicatorWidget *m_remoteIndicator = nullptr;
    SiteChangeIndicatorWidget *m_localIndicator = nullptr;
    SiteChangeIndicatorWidget *m_conflictIndicator = nullptr;
    QHBoxLayout *m_trailing = nullptr;
    QWidget *m_folder = nullptr;
    QHBoxLayout *m_menuSlot = nullptr;
    DropdownOverlayWidget *m_menu = nullptr;
    QList<std::pair<QString, std::function<void()>>> m_menuItems;
    QProperty<bool> m_checked {true};
};
