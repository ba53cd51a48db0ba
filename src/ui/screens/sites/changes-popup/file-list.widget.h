#pragma once

#include <QColor>
#include <QListView>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <functional>

// The bordered, scrolling box of a review dialog's file list. Rows are painted by a
// delegate, not built as widgets, so a site with thousands of changed files opens at once.
class FileListWidget : public QListView {
    Q_OBJECT
public:
    static constexpr int boxHeight = 210;
    static constexpr int rowHeight = 52;

    explicit FileListWidget(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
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
};
} // namespace FileRow

// Paints one file row: checkbox, path cut with an ellipsis (always plain text), and the
// notes under it. A click on the box (or anywhere on the row, when the whole row is
// clickable) and Space ask `toggle` for that row.
class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FileRowDelegate(bool wholeRowClickable, std::function<void(int row)> toggle, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where the checkbox of a row lies, in the coordinates of the row's rectangle `row`.
    static QRect checkboxRect(const QRect &row);

private:
    bool m_wholeRowClickable;
    std::function<void(int row)> m_toggle;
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
