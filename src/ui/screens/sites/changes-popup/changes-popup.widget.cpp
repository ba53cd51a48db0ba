/*
 * Shows a site's changed files and lets the user tick, compare, transfer or discard them. The
 * controller holds the files and their ticks; ChangedFilesModel turns them into texts, colours and
 * states for the list, and sends a toggle back to the row's own selection. Changes then return as
 * controller signals, on which the popup rereads the header and the buttons from the controller.
 * Whether the controller is remote picks the wording and accent colour throughout.
 */
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"

#include "core/formats/date-format.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/compare/compare-pages.widget.h"
#include "ui/theme/app-colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Outlined, with a light red wash under the pointer: it throws work away.
class DiscardButton : public ButtonWidget {
public:
    using ButtonWidget::ButtonWidget;

protected:
    // The background is set before the base class handles the change. An untappable button stays
    // transparent even under the pointer, and the wash is the red at 15% opacity.
    void interactionChanged() override
    {
        QColor wash = QColor::fromRgba(0xFFFF6B6B);
        wash.setAlphaF(0.15f);
        setBackground(isHovered() && isTappable() ? wash : QColor(Qt::transparent));
        ButtonWidget::interactionChanged();
    }
};

ButtonWidget *filledButton(const QString &label, const QColor &color, std::function<void()> onTap)
{
    auto *button = new ButtonWidget(label, std::move(onTap));
    button->setBorderless(true);
    button->setBackground(color);
    button->setTextColor(QColor(Qt::white));
    return button;
}

} // namespace

// Takes the current time once, so all the "ago" texts are measured from the same moment. Each
// connection captures its row number, which therefore has to keep meaning the same file for as
// long as the model lives.
ChangedFilesModel::ChangedFilesModel(ChangesPopupController *controller, QObject *parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
    , m_now(QDateTime::currentDateTime())
{
    const QList<ChangedFileModel> &files = m_controller->files();
    for (int row = 0; row < files.size(); ++row)
        connect(files.at(row).selected.get(), &RowSelection::valueChanged, this,
            [this, row] { Q_EMIT dataChanged(index(row), index(row), {FileRow::selected}); });
    // No roles are named, so views treat the whole row as changed: a comparison can alter the
    // button state, the failure text, the tooltip and the "identical content" note together.
    connect(m_controller->compare(), &FileCompareController::rowChanged, this,
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
}

int ChangedFilesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : int(m_controller->files().size());
}

Qt::ItemFlags ChangedFilesModel::flags(const QModelIndex &index) const
{
    // Rows are enabled but not selectable: ticking goes through toggle() and not through the
    // view's selection.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant ChangedFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_controller->files().size())
        return {};
    const ChangedFileModel &file = m_controller->files().at(index.row());
    const bool remote = m_controller->isRemote();
    // The flag is read from the side the changes come from: the server for a remote popup, this
    // computer otherwise.
    const bool deleted = remote ? file.deletedOnRemote : file.deletedLocally;
    switch (role) {
    case Qt::DisplayRole:
        return file.displayPath;
    case FileRow::selected:
        return file.selected->value();
    case FileRow::checkColor:
        // Deletion wins over direction, so a deleted file is orange in both kinds of popup.
        if (deleted)
            return AppColors::orange;
        return remote ? AppColors::green : AppColors::blue;
    case FileRow::strongNote:
        // A file that still exists has a strong note only when a comparison found both copies
        // identical; otherwise the string is empty and the row shows just the plain note.
        if (!deleted)
            return m_controller->compare()->isIdentical(index.row()) ? QStringLiteral("identical content") : QString();
        return remote ? QStringLiteral("Removed on server") : QStringLiteral("Deleted locally");
    case FileRow::note: {
        const QString ago = timeAgo(file.modified, m_now);
        // For a deleted file the note describes the copy that is left. With remote true and
        // deleted true it starts "Still on this computer "; with remote false and deleted true it
        // starts "Server copy modified ".
        if (remote)
            return (deleted ? QStringLiteral("Still on this computer ") : QStringLiteral("changed on vantle ")) + ago;
        return (deleted ? QStringLiteral("Server copy modified ") : QStringLiteral("changed locally ")) + ago;
    }
    case FileRow::compare: {
        const FileCompareController *compare = m_controller->compare();
        // The state is stored as an int because the delegate and the list read it back with
        // toInt() before casting it.
        if (!compare->canCompare())
            return int(FileRow::Compare::none);
        return int(compare->isComparing(index.row()) ? FileRow::Compare::busy : FileRow::Compare::ready);
    }
    case FileRow::compareFailure:
    // The tooltip shares the failure text, so a message cut short in the row can be read in full.
    case Qt::ToolTipRole:
        return m_controller->compare()->failure(index.row());
    default:
        return {};
    }
}

void ChangedFilesModel::toggle(int row)
{
    // A row outside the current files is ignored rather than used as an index.
    if (row < 0 || row >= m_controller->files().size())
        return;
    RowSelection *selected = m_controller->files().at(row).selected.get();
    // The controller recounts the header from the row's own change.
    selected->setValue(!selected->value());
}

ChangesPopupWidget::ChangesPopupWidget(
    SiteModel site, std::shared_ptr<ChangesPopupController> controller, QWidget *parent)
    : QWidget(parent)
    , m_site(std::move(site))
    , m_controller(std::move(controller))
{
    // The dialog's controller for these entries replaces whichever an earlier build left behind.
    ServiceRegistry::instance().put(std::make_unique<std::shared_ptr<ChangesPopupController>>(m_controller));

    const bool remote = m_controller->isRemote();
    const QColor accent = remote ? AppColors::green : AppColors::blue;
    m_accent = accent;

    // The property gets its value before the checkbox is built on a pointer to it.
    m_allSelected.setValue(m_controller->allSelected());
    m_headerCheckbox = new MyCheckboxWidget(&m_allSelected);
    m_headerCheckbox->setObjectName(QStringLiteral("selectAll"));
    m_headerCheckbox->setAccessibleName(QStringLiteral("Select all files"));
    m_headerCheckbox->setCheckedColor(accent);
    m_headerCheckbox->setClickable(true, [this](bool value) {
        // Every row reports its own change; with thousands of rows the header is shown once, after them all.
        m_togglingAll = true;
        m_controller->toggleAllFiles(value);
        m_togglingAll = false;
        showSelection();
    });
    m_headerLabel = new TextLabelWidget({}, TextStyle().regularSize().mediumWeight().buttonTextColor());
    m_headerLabel->setObjectName(QStringLiteral("header"));
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(m_headerCheckbox);
    header->addWidget(m_headerLabel, 1);

    // The model holds a bare pointer; the popup's shared pointer is what keeps the controller
    // alive for it.
    m_model = new ChangedFilesModel(m_controller.get(), this);
    m_list = new FileListWidget;
    m_list->setAccessibleName(QStringLiteral("Changed files"));
    m_list->setModel(m_model);
    // With false as the first argument, a click toggles only at the checkbox, not across the row.
    // Compare clicks are sent out as the list's own signal, the same one its keyboard handling
    // emits.
    m_list->setItemDelegate(new FileRowDelegate(
        false, [this](int row) { m_model->toggle(row); }, m_list,
        [this](int row) { Q_EMIT m_list->compareRequested(row); }));

    m_action
        = filledButton(remote ? QStringLiteral("Download Changes") : QStringLiteral("Upload Changes"), accent, [this] {
              // Started, not awaited: the callback closes this dialog and carries on without it.
              auto acting = m_controller->performAction();
              Q_UNUSED(acting);
          });
    m_action->setObjectName(QStringLiteral("action"));

    m_discard = new DiscardButton(
        remote ? QStringLiteral("Keep local / cancel sync") : QStringLiteral("Discard changes"), [this] {
            // Started, not awaited: it asks for confirmation in a dialog of its own.
            auto discarding = m_controller->performDiscardAction();
            Q_UNUSED(discarding);
        });
    m_discard->setObjectName(QStringLiteral("discard"));
    m_discard->setBackground(QColor(Qt::transparent));

    m_cancel = new ButtonWidget(QStringLiteral("Cancel"), [this] { PopupRouteWidget::close(this); });
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setTransparent(true);
    m_cancel->setBorderless(true);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addLayout(header);
    column->addSpacing(16);
    column->addWidget(m_list);
    column->addSpacing(20);
    column->addWidget(m_action);
    column->addSpacing(10);
    column->addWidget(m_discard);
    column->addSpacing(10);
    column->addWidget(m_cancel);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The 440 is a preferred width: the scroll area grows past it when the content's minimum is
    // wider.
    m_pages = new ComparePagesWidget(new DialogScrollArea(content, 440), m_list, m_controller->compare(), false);
    outer->addWidget(m_pages);

    // One tick may raise both signals. A second run does no harm, since showSelection() rereads
    // everything from the controller and keeps no count of its own.
    connect(m_controller.get(), &ChangesPopupController::selectionChanged, this, [this] { showSelection(); });
    connect(m_controller.get(), &ChangesPopupController::allSelectedChanged, this, [this] { showSelection(); });
    showSelection();
}

void ChangesPopupWidget::showSelection()
{
    // Set only while toggleAllFiles() runs; the checkbox handler calls this method once more after
    // clearing it.
    if (m_togglingAll)
        return;
    // Writing the property also brings the header checkbox back in line after single rows were
    // ticked or cleared.
    m_allSelected.setValue(m_controller->allSelected());
    m_headerLabel->setText(m_controller->headerText());
    // Like the conflict dialog's buttons: grey and without action until a file is ticked.
    const bool any = !m_controller->selectedFilePaths().isEmpty();
    m_action->setBackground(any ? m_accent : AppColors::grey);
    m_action->setReactive(any);
    m_discard->setReactive(any);
    // The explicit optional gives both branches a common type; with files ticked, no colour is
    // passed.
    m_discard->setTextColor(any ? std::nullopt : std::optional<QColor>(AppColors::grey));
}
