#pragma once

#include "core/registry/view-scope.h"

#include <QVariant>
#include <QWidget>
#include <optional>

class PopupWrapperWidget;

// A dialog on the window's root navigation stack: a barrier over the whole window and
// the dialog frame around the content. A click on the barrier, or Escape, closes it
// without a value.
class PopupRouteWidget : public QWidget {
    Q_OBJECT
public:
    explicit PopupRouteWidget(QWidget *content, QWidget *parent = nullptr);

    PopupWrapperWidget *frame() const { return m_frame; }

    // Closes the dialog that `inside` belongs to with `value` (what a dialog's own
    // buttons use). false when `inside` is in no open dialog.
    static bool close(QWidget *inside, std::optional<QVariant> value = std::nullopt);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The text shown highest in the dialog: its title.
    QString topmostText() const;

    // Controllers that lazy entries build while the dialog is open end with it.
    ViewScope m_view {QStringLiteral("dialog")};
    PopupWrapperWidget *m_frame;
    bool m_pressedOnBarrier = false;
};
