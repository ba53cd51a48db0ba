/*
 * Lays out the settings dialog in four titled sections and connects them to two controllers. In a
 * checkbox row the box shows a controller property and the row takes the tap; the tap runs a
 * controller method, and the property's change is what moves the box. Coroutine actions go through
 * startOf(), which starts them and leaves failures to runLogged(). The storage section follows
 * LocalFolderController by signal instead. The destructor removes the child widgets before the
 * controllers they watch.
 */
#include "ui/app-bar/settings-popup/settings-popup.widget.h"

#include "core/errors/app-exception.h"
#include "core/logging/app-logger.h"
#include "core/registry/service-registry.h"
#include "core/screens/local-folder/local-folder.controller.h"
#include "ui/app-bar/settings-popup/settings-popup.controller.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/ink-well/my-ink-well.widget.h"
#include "ui/controls/popup-wrapper/popup-with-header.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"
#include "ui/theme/app-colors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr int kSide = 29;
constexpr double kDisabledOpacity = 0.4;

// Runs the action to its end; nothing else waits for it, so its failure is logged here.
template <typename Action> QCoro::Task<void> runLogged(Action action)
{
    std::optional<QString> failure;
    try {
        // Called inside the try, so an exception thrown by the call itself is logged just like one
        // that surfaces at the co_await. The action was passed by value and lives in this
        // coroutine's frame until it has finished.
        auto running = action();
        co_await std::move(running);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure)
        AppLogger::log(QStringLiteral("SettingsPopupWidget action failed"), {{"error", *failure}});
}

// Started, not awaited: the dialog stays responsive while the action runs.
template <typename Action> std::function<void()> startOf(Action action)
{
    // Each tap starts a fresh run from the stored copy of the action; nothing here holds back a
    // second run while the first is going. Dropping the QCoro task does not stop the coroutine.
    return [action] {
        auto running = runLogged(action);
        Q_UNUSED(running);
    };
}

// Adds the title to the column and returns an inner layout for the section's controls, which lie 2
// apart while the column spaces its own entries by 8. Callers add to the returned layout, not to
// the column.
QVBoxLayout *section(QVBoxLayout *column, const QString &title)
{
    column->addWidget(new TextLabelWidget(title, TextStyle().smallSize().boldWeight()));
    auto *controls = new QVBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(2);
    column->addLayout(controls);
    return controls;
}

// The row is the control a screen reader meets: a check box named by its label.
class CheckboxRow : public MyInkWell {
public:
    CheckboxRow(QWidget *content, MyCheckboxWidget *box, std::function<void()> onTap)
        : MyInkWell(content, std::move(onTap))
        , m_box(box)
    {
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    // Read from the box at every query, so the row keeps no second copy of the state that could go
    // stale.
    std::optional<bool> checkedState() const override { return m_box->isChecked(); }

private:
    // The same box that checkboxRow() places in this row's content; the row does not delete it.
    MyCheckboxWidget *m_box;
};

// A row with the box and its label. The box takes no clicks of its own: the whole row,
// box included, is one target.
MyInkWell *checkboxRow(
    QProperty<bool> *value, const QString &label, MyCheckboxWidget **box, std::function<void()> onTap)
{
    *box = new MyCheckboxWidget(value);
    (*box)->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(10);
    row->addWidget(*box);
    // The stretch of 1 gives the label the width left over, so the box stays at the left edge.
    row->addWidget(new TextLabelWidget(label, TextStyle().smallSize().regularWeight()), 1);
    auto *well = new CheckboxRow(content, *box, std::move(onTap));
    well->setBorderRadius(6);
    return well;
}

ButtonWidget *supportButton(const QString &label, std::function<void()> onTap)
{
    auto *button = new ButtonWidget(label, std::move(onTap));
    button->setHorizontalPadding(12);
    return button;
}

} // namespace

SettingsPopupWidget::SettingsPopupWidget(QWidget *parent)
    : QWidget(parent)
    , m_controller(Registry::find<SettingsPopupController>())
    , m_localFolder(Registry::find<LocalFolderController>())
{
    // The actions capture this pointer rather than the dialog, so a running one does not reach
    // into the widgets.
    SettingsPopupController *controller = m_controller;
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kSide, 12, kSide, 20);
    column->setSpacing(8);

    QVBoxLayout *startup = section(column, QStringLiteral("Startup and behavior"));
    m_showInDockRow = checkboxRow(&controller->showInDock, QStringLiteral("Show in Dock"), &m_showInDockBox,
        startOf([controller] { return controller->toggleShowInDock(); }));
    m_showInToolbarRow = checkboxRow(&controller->showInToolbar, QStringLiteral("Show in Toolbar"), &m_showInToolbarBox,
        startOf([controller] { return controller->toggleShowInToolbar(); }));
    // Passed without startOf(): this is an ordinary call that reports its own failure, with no
    // task to run.
    m_openAtStartupRow = checkboxRow(&controller->openAtStartup, QStringLiteral("Open Vantle Zed Edor at startup"),
        &m_openAtStartupBox, [controller] { controller->toggleOpenAtStartup(); });
    // Asked once, while the dialog is built; a tray that appears later shows up at the next
    // opening. The controller's toggle() checks again for itself.
    if (!controller->toolbarAvailable()) {
        // Nowhere to show the item: the row stays off, looks it and takes no clicks.
        m_showInToolbarRow->setEnabled(false);
        m_showInToolbarRow->setToolTip(QStringLiteral("This desktop has no system tray"));
        auto *faded = new QGraphicsOpacityEffect(m_showInToolbarRow);
        faded->setOpacity(kDisabledOpacity);
        // The row takes ownership of the effect, so it needs no deleting here.
        m_showInToolbarRow->setGraphicsEffect(faded);
    }
    startup->addWidget(m_showInDockRow);
    startup->addWidget(m_showInToolbarRow);
    startup->addWidget(m_openAtStartupRow);

    QVBoxLayout *sync = section(column, QStringLiteral("Sync"));
    m_syncRemoveRemoteRow = checkboxRow(&controller->syncRemoveRemoteOnLocalDelete,
        QStringLiteral("Remove remote files when deleted locally"), &m_syncRemoveRemoteBox,
        startOf([controller] { return controller->toggleSyncRemoveRemoteOnLocalDelete(); }));
    // Orange: checked, deleting a file here deletes it on the website too.
    m_syncRemoveRemoteBox->setCheckedColor(AppColors::orange);
    sync->addWidget(m_syncRemoveRemoteRow);

    QVBoxLayout *storage = section(column, QStringLiteral("Storage"));
    m_breadcrumb = new LocalFolderBreadcrumbWidget;
    storage->addWidget(m_breadcrumb);
    LocalFolderController *localFolder = m_localFolder;
    m_changeLocation = supportButton(
        QStringLiteral("Change Location..."), startOf([localFolder] { return localFolder->browseForFolder(); }));
    storage->addSpacing(6);
    // Left alignment keeps the button at its own width; without it the layout would let it fill
    // the column.
    storage->addWidget(m_changeLocation, 0, Qt::AlignLeft);
    connect(m_localFolder, &LocalFolderController::breadcrumbsChanged, m_breadcrumb,
        &LocalFolderBreadcrumbWidget::setBreadcrumbs);
    // The signal reports later changes only, so the folder known now is shown by this call.
    m_breadcrumb->setBreadcrumbs(m_localFolder->breadcrumbs());

    QVBoxLayout *support = section(column, QStringLiteral("Support"));
    m_downloadLog = supportButton(
        QStringLiteral("Download Log File"), startOf([controller] { return controller->onDownloadLogTap(); }));
    m_contactSupport = supportButton(
        QStringLiteral("Contact Support"), startOf([controller] { return controller->openContactSupport(); }));
    m_checkForUpdates = supportButton(
        QStringLiteral("Check for Updates"), startOf([controller] { return controller->onCheckForUpdatesTap(); }));
    // Two rows: three labels side by side do not fit the 446-wide window's dialog.
    auto *firstRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    firstRow->addWidget(m_downloadLog);
    firstRow->addWidget(m_contactSupport);
    // Takes up the spare width, which keeps the two buttons together at the left.
    firstRow->addStretch(1);
    support->addLayout(firstRow);
    support->addSpacing(6);
    support->addWidget(m_checkForUpdates, 0, Qt::AlignLeft);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The frame supplies the header and the close button around the body. Closing goes to the
    // controller, and from there to the navigation service, rather than deleting this widget
    // directly.
    auto *framed = new PopupWithHeaderWidget(
        QStringLiteral("Settings"), [controller] { controller->onCloseTap(); }, body);
    m_close = framed->closeButton();
    outer->addWidget(framed);
}

// The order matters: this body runs first, then the members go, the view scope with its
// controllers among them, and only then would QWidget delete its children. Left to QWidget, the
// boxes would outlive the properties they watch.
SettingsPopupWidget::~SettingsPopupWidget()
{
    // The checkboxes watch the controller's values: they go before the view disposes it.
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Direct children are enough, as each deletes its own descendants. A recursive list would
    // still hold pointers to widgets already deleted along with their parents.
    qDeleteAll(children);
}
