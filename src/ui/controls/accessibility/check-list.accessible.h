#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QModelIndex>
#include <functional>
#include <memory>

class QAbstractItemView;

// What a list answers whose rows are painted check boxes (a dialog's files, the sites to
// download): each row a check box named by what it shows, checked or not, whose
// Toggle action ticks it exactly as Space does; a row may carry one button of its own (a
// file's "Compare"), which a screen reader finds as the row's child and presses.
class CheckListAccessible : public QAccessibleWidget {
public:
    struct Rows {
        // The model's role holding whether a row is ticked.
        int checkedRole = Qt::CheckStateRole;
        // What a row reads; its display text when not given.
        std::function<QString(const QModelIndex &)> name;
        // The label of the row's own button; empty when the row has none (or no button at all).
        std::function<QString(const QModelIndex &)> buttonLabel;
        std::function<void(int row)> pressButton;
    };

    // Makes `view` answer screen readers through this interface; call before it is shown.
    static void install(QAbstractItemView *view, Rows rows);

    explicit CheckListAccessible(QAbstractItemView *view);
    ~CheckListAccessible() override;

    QAccessible::Role role() const override { return QAccessible::List; }
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    QAbstractItemView *view() const;
    const Rows &rows() const { return m_rows; }
    QModelIndex indexAt(int row) const;
    // Ticks or unticks the row as Space on it does.
    void toggle(int row) const;

private:
    Rows m_rows;
    mutable QHash<int, QAccessible::Id> m_children;
    // Tells readers when a row is ticked or unticked; lives as long as this interface.
    std::unique_ptr<QObject> m_watch;
};
