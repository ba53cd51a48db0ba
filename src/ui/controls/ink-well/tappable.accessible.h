#pragma once

#include <QAccessibleWidget>

class TappableWidget;

// What assistive technology learns of a clickable control: its role (button, check box, link),
// its name (given, or the text it shows), whether it can be used now, and the action that taps it.
class TappableAccessible : public QAccessibleWidget {
public:
    explicit TappableAccessible(TappableWidget *widget);

    // Makes every TappableWidget answer through this interface; called by the first one built.
    static void installFactory();

    QAccessible::Role role() const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    TappableWidget *tappable() const;
};
