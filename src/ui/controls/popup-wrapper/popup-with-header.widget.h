#pragma once

#include <QWidget>
#include <functional>

class TextLabelWidget;

// A dialog body under a header: the title on the left and a close button on the right
// in a row 68 high, then a divider line.
class PopupWithHeaderWidget : public QWidget {
    Q_OBJECT
public:
    PopupWithHeaderWidget(
        const QString &title, std::function<void()> onClose, QWidget *body, QWidget *parent = nullptr);

    QWidget *closeButton() const { return m_close; }
    QWidget *body() const { return m_body; }

private:
    QWidget *m_close;
    QWidget *m_body;
};
