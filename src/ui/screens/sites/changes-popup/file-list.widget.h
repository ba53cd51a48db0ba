#pragma once

#include <QColor>
#include <QListView>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <functional>

// The bordered, scrolling box of a review dialog's file list. Rows are painted by a
// delegate, not built as widgets, so a site with thousands of changed files opens at once.
//
// With "Compare" on the rows, the keyboard reaches two parts of the current row: Tab moves
// from its checkbox to its "Compare" and on out of the list (Shift+Tab back), Space on the
// checkbox ticks it, and Enter or Space on "Compare" asks for the comparison.
class FileListWidget : public QListView {
    Q_OBJECT
public:
    static constexpr int boxHeight = 210;
    static constexpr int rowHeight = 52;

    explicit FileListWidget(QWidget *parent = nullptr);

    void setCompareEnabled(bool enabled);
    bool compareEnabled() const { return m_compareEnabled; }
    // The current row's "Compare" has the keyboard (while the list has focus).
    bool compareFocused() const { return m_compareEnabled && m_compareFocused; }
    // Gives the list the focus on the row's "Compare" (coming back from the compare view).
    void focusCompare(int row);
    // The keyboard brought the focus here: the current row shows where it is, as controls do.
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

Q_SIGNALS:
    void compareRequested(int row);

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setCompareFocused(bool focused);

    bool m_compareEnabled = false;
    bool m_compareFocused = false;
    bool m_keyboardFocus = false;
};

// What a row shows; the models of both dialogs answer these roles.
namespace FileRow {
enum Role {
    // bool: the row's choice.
    selected = Qt::UserRole + 1,
    // QColor of the ticked box.
    checkColor,
    // The first, medium-weight text under the path (may be empty).
    strongNote,
    // The regular text under the path.
    note,
    // int, a FileRow::Compare: whether and how the row's "Compare" shows.
    compare,
    // Why the row's last comparison failed, shown in place of the notes; empty otherwise.
    compareFailure,
};

enum class Compare { none, ready, busy };
} // namespace FileRow

// Paints one file row: checkbox, path cut with an ellipsis (always plain text), the notes
// under it (or, in the warning colour, why its comparison failed) and, when the row has one,
// its "Compare" at the end. A click on the box (or
// anywhere on the row, when the whole row is clickable) and Space ask `toggle` for that row;
// a click on "Compare" asks `compare`.
class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FileRowDelegate(bool wholeRowClickable, std::function<void(int row)> toggle, QObject *parent = nullptr,
        std::function<void(int row)> compare = {});

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where the checkbox of a row lies, in the coordinates of the row's rectangle `row`.
    static QRect checkboxRect(const QRect &row);
    // Where the row's "Compare" lies: at the top of a row whose comparison failed, so the
    // failure reads across the row's whole width under it.
    static QRect compareRect(const QRect &row, bool failed = false);

private:
    bool m_wholeRowClickable;
    std::function<void(int row)> m_toggle;
    std::function<void(int row)> m_compare;
};

// A dialog's content that scrolls as a whole when the window is too low for it. It asks
// for `preferredWidth` and narrows, down to a small minimum, when the window is narrower.
class DialogScrollArea : public QScrollArea {
    Q_OBJECT
public:
    DialogScrollArea(QWidget *content, int preferredWidth, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_preferredWidth;
};
