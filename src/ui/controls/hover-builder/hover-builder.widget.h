#pragma once

#include <QWidget>
#include <functional>

// Builds its content from whether the pointer is over it, rebuilding on enter and leave.
class HoverBuilderWidget : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(bool hovered)>;
    explicit HoverBuilderWidget(Builder builder, QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QWidget *content() const { return m_content; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rebuild();
    Builder m_builder;
    QWidget *m_content = nullptr;
    bool m_hovered = false;
};
