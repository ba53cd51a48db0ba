/*
 * Shows the conflicting files in a list with two buttons for choosing a version, and feeds that
 * list through a model over the controller. The controller holds the selection and comparison
 * state: a tick calls its toggle, and signals come back as dataChanged for one row and as
 * showSelection for the buttons. The model has no copy of the conflicts, so the controller must
 * live as long as the model is read. The list and the scrolled content both go to the compare
 * pages, which fill the widget.
 */
#include "ui/screens/sites/sync-conflict-popup/sync-conflict-popup.widget.h"

#include "core/formats/date-format.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/compare/compare-pages.widget.h"
#include "ui/theme/app-colors.h"

#include <QVBoxLayout>

ConflictsModel::ConflictsModel(SyncConflictPopupController *controller, QObject *parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
    , m_now(QDateTime::currentDateTime())
{
    const QList<ConflictModel> &conflicts = m_controller->conflicts();
    // Each connection captures its row number, and the model sends no insert or remove signals, so
    // the conflicts must keep their order and number while it lives. A tick announces just its own
    // role.
    for (int row = 0; row < conflicts.size(); ++row)
        connect(conflicts.at(row).selected.get(), &RowSelection::valueChanged, this,
            [this, row] { Q_EMIT dataChanged(index(row), index(row), {FileRow::selected}); });
    // Without a role list every role counts as changed, as a comparison can alter the notes, the
    // compare state and the failure text together.
    connect(m_controller->compare(), &FileCompareController::rowChanged, this,
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
}

int ConflictsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so an item has no children.
    return parent.isValid() ? 0 : int(m_controller->conflicts().size());
}

Qt::ItemFlags ConflictsModel::flags(const QModelIndex &index) const
{
    // Not selectable for the view: ticks travel through the FileRow::selected role instead.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant ConflictsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_controller->conflicts().size())
        return {};
    const ConflictModel &conflict = m_controller->conflicts().at(index.row());
    // An identical pair fills both the strong note and the plain one; any other row leaves the
    // strong note empty and shows the age of the change.
    const bool identical = m_controller->compare()->isIdentical(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return conflict.path;
    case FileRow::selected:
        return conflict.selected->value();
    case FileRow::checkColor:
        return AppColors::blue;
    case FileRow::strongNote:
        return identical ? QStringLiteral("identical content") : QString();
    case FileRow::note:
        // Equal bytes on both sides: whichever version the user keeps, nothing is lost.
        if (identical)
            return QStringLiteral("either choice loses nothing");
        // m_now is set once when the model is built, so the rows' ages share one reference time
        // and do not advance while the dialog is open.
        return QStringLiteral("changed on vantle ") + timeAgo(conflict.modified, m_now);
    case FileRow::compare: {
        const FileCompareController *compare = m_controller->compare();
        // Whether comparing is possible is asked once for the whole controller, whether it is
        // under way for each row.
        if (!compare->canCompare())
            return int(FileRow::Compare::none);
        return int(compare->isComparing(index.row()) ? FileRow::Compare::busy : FileRow::Compare::ready);
    }
    case FileRow::compareFailure:
    case Qt::ToolTipRole:
        return m_controller->compare()->failure(index.row());
    default:
        return {};
    }
}

// The controller is held jointly by this widget and by a registry entry, so its lifetime does not
// depend on the widget alone.
SyncConflictPopupWidget::SyncConflictPopupWidget(
    SiteModel site, std::shared_ptr<SyncConflictPopupController> controller, QWidget *parent)
    : QWidget(parent)
    , m_site(std::move(site))
    , m_controller(std::move(controller))
{
    // The dialog's controller for these entries replaces whichever an earlier build left behind.
    ServiceRegistry::instance().put(std::make_unique<std::shared_ptr<SyncConflictPopupController>>(m_controller));

    auto *title = new TextLabelWidget(
        QStringLiteral("Sync Conflict: File Versions Differ"), TextStyle().lSize().mediumWeight().buttonTextColor());
    title->setWordWrap(true);
    auto *explanation = new TextLabelWidget(QStringLiteral("These files were modified both locally and remotely. "
                                                           "Select which version you'd prefer to keep."),
        TextStyle().smallSize().regularWeight());
    explanation->setWordWrap(true);
    auto *listTitle = new TextLabelWidget(QStringLiteral("Conflicted files:"), TextStyle().smallSize().mediumWeight());

    m_list = new FileListWidget;
    m_list->setAccessibleName(QStringLiteral("Conflicted files"));
    m_list->setModel(new ConflictsModel(m_controller.get(), this));
    // The delegate gets callbacks for both actions: a tick goes to the controller, and a compare
    // request is emitted as the list's own signal.
    m_list->setItemDelegate(new FileRowDelegate(
        true, [this](int row) { m_controller->toggle(row); }, m_list,
        [this](int row) { Q_EMIT m_list->compareRequested(row); }));

    m_download = new ButtonWidget(QStringLiteral("Download Remote Version"), [this] {
        // Started, not awaited: it closes this dialog, then resolves without it.
        auto resolving = m_controller->downloadRemoteVersion();
        Q_UNUSED(resolving);
    });
    m_download->setObjectName(QStringLiteral("downloadRemote"));
    m_keepLocal = new ButtonWidget(QStringLiteral("Keep Local Version"), [this] {
        // Started, not awaited, as above.
        auto resolving = m_controller->keepLocalVersion();
        Q_UNUSED(resolving);
    });
    m_keepLocal->setObjectName(QStringLiteral("keepLocal"));
    for (ButtonWidget *button : {m_download, m_keepLocal}) {
        button->setBorderless(true);
        button->setTextColor(QColor(Qt::white));
    }

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(8);
    column->addWidget(explanation);
    column->addSpacing(20);
    column->addWidget(listTitle);
    column->addSpacing(8);
    column->addWidget(m_list);
    column->addSpacing(20);
    column->addWidget(m_download);
    column->addSpacing(10);
    column->addWidget(m_keepLocal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new ComparePagesWidget(new DialogScrollArea(content, 440), m_list, m_controller->compare(), true);
    outer->addWidget(m_pages);

    // The signal reports changes only, so the direct call below sets the buttons' first look.
    connect(m_controller.get(), &SyncConflictPopupController::selectionChanged, this, [this] { showSelection(); });
    showSelection();
}

void SyncConflictPopupWidget::showSelection()
{
    // Grey and without action until a file is ticked.
    const bool any = m_controller->isAnySelected();
    // Colour and reactivity come from the same flag, so they cannot disagree; one ticked file is
    // enough to enable both buttons.
    m_download->setBackground(any ? AppColors::green : AppColors::grey);
    m_keepLocal->setBackground(any ? AppColors::blue : AppColors::grey);
    m_download->setReactive(any);
    m_keepLocal->setReactive(any);
}
