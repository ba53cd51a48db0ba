/*
 * Presents an item view to assistive technology as a list of check boxes, each with an optional
 * button. install() records a view's row functions and class in two tables; the factory then
 * builds a CheckListAccessible for recorded views, which creates row objects on demand, and each
 * row creates its button. Rows and buttons hold a number, not a model index, and ask the list
 * again at each query, so they turn invalid once the view or the row is gone. A toggle travels
 * back through the list to the item delegate, a button press to the supplied function.
 */
#include "ui/controls/accessibility/check-list.accessible.h"

#include "ui/controls/accessibility/described-widget.accessible.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace {

// Filled by install() and read when an interface is built. The keys are bare addresses, so an
// entry must go when its view does, or a new object at the same address would be taken for a list.
QHash<const QObject *, CheckListAccessible::Rows> &installedLists()
{
    static QHash<const QObject *, CheckListAccessible::Rows> all;
    return all;
}

// The view's class when it was installed: while the view is being destroyed its base classes
// ask for an interface again, and the rows' functions may read members that are gone.
QHash<const QObject *, const QMetaObject *> &installedTypes()
{
    static QHash<const QObject *, const QMetaObject *> all;
    return all;
}

bool stillInstalled(const QObject *object)
{
    // As destructors run, metaObject() steps back to the base classes. A view installed as a
    // subclass of QListView answers QListView once its own part is gone; that does not inherit the
    // recorded class, so the result is false. An object not in the table gives a null type and is
    // false too.
    const QMetaObject *type = installedTypes().value(object);
    return object && type && object->metaObject()->inherits(type);
}

QAccessibleInterface *checkListFactory(const QString &, QObject *object)
{
    if (stillInstalled(object))
        return new CheckListAccessible(static_cast<QAbstractItemView *>(object));
    // Null leaves the object to the other accessibility factories.
    return nullptr;
}

// A row's own button (a file's "Compare").
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowButtonAccessible(const CheckListAccessible *list, QAccessibleInterface *row, int index)
        : m_list(list)
        , m_row(row)
        , m_index(index)
    {
    }

    // An empty label makes the button invalid, and the row then reports having no child. This is
    // how a row without a button is expressed.
    bool isValid() const override { return m_list->view() && !label().isEmpty(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list->window(); }
    QAccessibleInterface *parent() const override { return m_row; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? label() : QString(); }
    void setText(QAccessible::Text, const QString &) override { }
    // The button has no geometry of its own here, so it reports the whole row's.
    QRect rect() const override { return m_row->rect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the actions through this cast; answering null for the action interface would
        // hide the press from readers.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        // The name must match, the function is optional, and the row may have lost its label since
        // the reader asked. The function receives the row number, while buttonLabel receives a
        // model index.
        if (name == pressAction() && m_list->rows().pressButton && isValid())
            m_list->rows().pressButton(m_index);
    }

private:
    QString label() const
    {
        const QModelIndex index = m_list->indexAt(m_index);
        return index.isValid() && m_list->rows().buttonLabel ? m_list->rows().buttonLabel(index) : QString();
    }

    const CheckListAccessible *m_list;
    QAccessibleInterface *m_row;
    int m_index;
};

// One row: a checkable list item.
class CheckRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CheckRowAccessible(const CheckListAccessible *list, int index)
        : m_list(list)
        , m_index(index)
    {
        // Made for every row object, with or without a label: whether it counts as a child is
        // decided at each query by hasButton(), so a label may come and go. The row keeps the id
        // and deletes the interface through it.
        m_button = QAccessible::registerAccessibleInterface(new RowButtonAccessible(list, this, index));
    }
    ~CheckRowAccessible() override { QAccessible::deleteAccessibleInterface(m_button); }

    bool isValid() const override { return m_list->indexAt(m_index).isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list->window(); }
    // The cast is needed because the interface returns a non-const pointer while the row holds a
    // const one.
    QAccessibleInterface *parent() const override { return const_cast<CheckListAccessible *>(m_list); }
    QAccessibleInterface *child(int index) const override { return index == 0 && hasButton() ? button() : nullptr; }
    int childCount() const override { return hasButton() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return hasButton() && child == button() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // A check box, not a list item: the bridge tells readers only whether it is checked.
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QString text(QAccessible::Text kind) const override
    {
        const QModelIndex index = m_list->indexAt(m_index);
        if (kind != QAccessible::Name || !index.isValid())
            return {};
        // Without a name function the row is read out as its display text.
        return m_list->rows().name ? m_list->rows().name(index) : index.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        QAbstractItemView *view = m_list->view();
        const QModelIndex index = m_list->indexAt(m_index);
        if (!view || !index.isValid())
            return {};
        // visualRect() is relative to the viewport, so the viewport does the mapping; mapping from
        // the view would be off by its frame.
        const QRect box = view->visualRect(index);
        return QRect(view->viewport()->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        QAbstractItemView *view = m_list->view();
        const QModelIndex index = m_list->indexAt(m_index);
        if (!view || !index.isValid()) {
            // A reader may still hold a row that has been removed; it gets this flag instead of a
            // stale check mark.
            state.invalid = true;
            return state;
        }
        state.checkable = true;
        state.checked = index.data(m_list->rows().checkedRole).toBool();
        state.focusable = true;
        state.focused = view->hasFocus() && view->currentIndex() == index;
        // A partly visible row counts as on screen. In a viewport 200 high, a row from 190 to 214
        // is visible and one from 240 to 264 is not.
        if (!view->viewport()->rect().intersects(view->visualRect(index)))
            state.offscreen = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name == toggleAction() && isValid())
            m_list->toggle(m_index);
    }

private:
    QAccessibleInterface *button() const { return QAccessible::accessibleInterface(m_button); }
    // The lookup by id can give null, so the pointer is tested before the button is asked about
    // its label.
    bool hasButton() const { return button() && button()->isValid(); }

    const CheckListAccessible *m_list;
    int m_index;
    QAccessible::Id m_button;
};

} // namespace

void CheckListAccessible::install(QAbstractItemView *view, Rows rows)
{
    // A static initialiser runs once, so the factory is registered a single time however many
    // lists are installed.
    static const bool installed = [] {
        QAccessible::installFactory(checkListFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Tested before the inserts below, so installing the same view again replaces its functions
    // without a second connection. The handler uses the pointer as a key only, as the view is
    // mostly gone by then.
    if (!installedLists().contains(view))
        QObject::connect(view, &QObject::destroyed, [view] {
            installedLists().remove(view);
            installedTypes().remove(view);
        });
    installedLists().insert(view, std::move(rows));
    // The class is taken as it is at this moment. Called from a base class constructor, this would
    // record the base, and stillInstalled() would go on saying yes after the derived part was
    // destroyed.
    installedTypes().insert(view, view->metaObject());
    replaceEarlierInterface<CheckListAccessible>(view);
}

// The interface is not a QObject, so m_watch stands in as the connection's context: when it goes,
// the connection goes, and the lambda cannot run with a dead "this". The row functions are looked
// up here, once.
CheckListAccessible::CheckListAccessible(QAbstractItemView *view)
    : QAccessibleWidget(view, QAccessible::List)
    , m_rows(installedLists().value(view))
    , m_watch(std::make_unique<QObject>())
{
    // The model set at this point is the one whose changes are announced; without one there is
    // nothing to connect.
    if (!view->model())
        return;
    QObject::connect(view->model(), &QAbstractItemModel::dataChanged, m_watch.get(),
        [this](const QModelIndex &from, const QModelIndex &to) {
            // The range includes both ends. Rows no reader has asked for have no id and are
            // skipped: a change of rows 2 to 5 with only row 3 known sends one event.
            for (int row = from.row(); row <= to.row(); ++row) {
                const QAccessible::Id id = m_children.value(row);
                if (!id)
                    continue;
                QAccessible::State changed;
                // Marks which flag may have changed, not its new value; the reader fetches that
                // from the row's state().
                changed.checked = true;
                QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(id), changed);
                QAccessible::updateAccessibility(&event);
            }
        });
}

CheckListAccessible::~CheckListAccessible()
{
    // Each row deletes its own button in turn, so nothing registered below this list is left
    // behind.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

// Every path to the view goes through here, and it gives null while the view is being destroyed,
// so callers must test the result.
QAbstractItemView *CheckListAccessible::view() const
{
    QObject *list = object();
    return stillInstalled(list) ? static_cast<QAbstractItemView *>(list) : nullptr;
}

QModelIndex CheckListAccessible::indexAt(int row) const
{
    QAbstractItemView *list = view();
    // Rows are counted under the root index, because a view may show only a branch of its model.
    // Numbers outside the range give an invalid index, which is how rows and buttons learn that
    // they are gone.
    if (!list || !list->model() || row < 0 || row >= list->model()->rowCount(list->rootIndex()))
        return {};
    return list->model()->index(row, 0, list->rootIndex());
}

void CheckListAccessible::toggle(int row) const
{
    QAbstractItemView *list = view();
    const QModelIndex index = indexAt(row);
    // A disabled list ignores the action, as it would ignore the key.
    if (!list || !index.isValid() || !list->isEnabled())
        return;
    // The very path Space on the row takes, so the row is ticked as the user would tick it.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    // Sent straight to the delegate, so neither the view's current row nor its focus moves. A
    // change the delegate makes in the watched model returns through dataChanged and is announced
    // from there.
    list->itemDelegateForIndex(index)->editorEvent(&space, list->model(), option, index);
}

int CheckListAccessible::childCount() const
{
    QAbstractItemView *list = view();
    return list && list->model() ? list->model()->rowCount(list->rootIndex()) : 0;
}

QAccessibleInterface *CheckListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Kept by row number, not by item: asking again gives the same object, which after an
    // insertion speaks for whatever now stands at that number. A new entry starts at 0, meaning
    // not yet registered.
    QAccessible::Id &id = m_children[index];
    if (!id)
        id = QAccessible::registerAccessibleInterface(new CheckRowAccessible(this, index));
    return QAccessible::accessibleInterface(id);
}

int CheckListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Searches only the rows already created and makes none; an unknown interface gives -1.
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface *CheckListAccessible::childAt(int x, int y) const
{
    QAbstractItemView *list = view();
    // The point arrives in screen coordinates and indexAt() expects the viewport's. Empty space
    // below the last row gives an invalid index, hence null.
    const QModelIndex index = list ? list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y))) : QModelIndex();
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *CheckListAccessible::focusChild() const
{
    QAbstractItemView *list = view();
    // Keyboard focus stays on the view itself, so its current row is reported as the focused
    // child, in line with the row's own state().
    return list && list->hasFocus() && list->currentIndex().isValid() ? child(list->currentIndex().row()) : nullptr;
}
