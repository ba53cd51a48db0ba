/*
 * Builds the whole compare view in the constructor from one comparison: the header, a caption for
 * each side, the notes, and a body picked by the comparison's kind. Only a text comparison with
 * hunks gets a layout switch. A click on it stores the choice for later views and hands it to the
 * text widget, whose layoutShown signal leads back to showLayout, which updates the captions and
 * the switch's label. Going back and opening both files are only signalled; the owner of the view
 * acts on them.
 */
#include "ui/screens/sites/compare/compare-view.widget.h"

#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/sites/compare/image-compare.widget.h"
#include "ui/screens/sites/compare/other-file-compare.widget.h"
#include "ui/screens/sites/compare/text-diff.widget.h"

#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// The switch's choice lasts while the app runs; a new compare view starts with it.
std::optional<DiffLayout> chosenThisRun;

QString sideWhere(bool isLocal)
{
    return isLocal ? QStringLiteral("This computer") : QStringLiteral("Service");
}

// "Mar 5, 4:07 PM" (the year only when it is not this one); the clock time and its AM/PM never
// part at a line's end.
QString shortTime(const QDateTime &time)
{
    // A fixed English locale keeps month names and AM/PM in the language of the surrounding texts,
    // whatever the system is set to.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const bool thisYear = time.date().year() == QDate::currentDate().year();
    return english.toString(
        time, thisYear ? QStringLiteral("MMM d, h:mm\u00A0AP") : QStringLiteral("MMM d, yyyy, h:mm\u00A0AP"));
}

} // namespace

std::optional<DiffLayout> CompareViewWidget::chosenLayout()
{
    return chosenThisRun;
}

void CompareViewWidget::setChosenLayout(std::optional<DiffLayout> layout)
{
    // Views already open are not told. The value is read when a view is built, and an empty one
    // clears the choice.
    chosenThisRun = layout;
}

QString CompareViewWidget::caption(const CompareSide &side, bool isLocal, DiffLayout layout)
{
    QString text = sideWhere(isLocal);
    // The sign is the one the side's own lines carry in the unified text, so the caption doubles
    // as its legend. Side by side the position tells the sides apart.
    if (layout == DiffLayout::unified)
        text.prepend(isLocal ? QStringLiteral("−\u2002") : QStringLiteral("+\u2002"));
    // A missing side ends here, with neither a time nor "as last synced": "This computer ·
    // deleted".
    if (!side.exists)
        return text + QStringLiteral(" · deleted");
    // The time is left out when there is none or when it is invalid, and the caption goes straight
    // on to the next part.
    if (side.modified && side.modified->isValid())
        text += QStringLiteral(" · ") + shortTime(*side.modified);
    if (!side.changedSinceSync)
        text += QStringLiteral(" · as last synced");
    return text;
}

// Collects the notes from independent checks, so several can stand together, in the order they are
// tested here.
QStringList CompareViewWidget::notesFor(const FileComparison &comparison, bool inConflicts)
{
    const CompareSide &local = comparison.local;
    const CompareSide &remote = comparison.remote;
    QStringList notes;
    if (comparison.identical)
        notes << (inConflicts ? QStringLiteral("Identical content: keeping either version loses nothing.")
                              : QStringLiteral("Identical content: both sides hold the same bytes."));
    if (!local.exists)
        notes << QStringLiteral("Deleted locally: only the service has this file.");
    if (!remote.exists)
        notes << QStringLiteral("Deleted on the service: only this computer has this file.");
    // Line endings and encodings are compared only when both sides exist; with one side missing,
    // its deletion note already tells the difference.
    if (comparison.kind == FileComparison::Kind::text && local.exists && remote.exists) {
        if (comparison.lineEndingsOnly) {
            // Both names are needed for the arrow; with one empty, the plain sentence is used
            // instead of a gap in the brackets.
            const bool known = !local.lineEnding.isEmpty() && !remote.lineEnding.isEmpty();
            notes << (known
                    ? QStringLiteral("Only line endings differ (%1 → %2).").arg(local.lineEnding, remote.lineEnding)
                    : QStringLiteral("Only line endings differ."));
        } else if (local.lineEnding != remote.lineEnding && !local.lineEnding.isEmpty()
            && !remote.lineEnding.isEmpty()) {
            notes << QStringLiteral("Line endings: %1 on this computer, %2 on the service.")
                         .arg(local.lineEnding, remote.lineEnding);
        }
        // Tested apart from the line endings, so a file that differs in both gets both notes. An
        // empty encoding on either side gives no note.
        if (local.encoding != remote.encoding && !local.encoding.isEmpty() && !remote.encoding.isEmpty())
            notes << QStringLiteral("Encoding: %1 on this computer, %2 on the service.")
                         .arg(local.encoding, remote.encoding);
    }
    return notes;
}

// The notes are made from m_comparison, not from the parameter, which has been moved from by then.
// This relies on m_comparison being declared before m_notes in the class.
CompareViewWidget::CompareViewWidget(FileComparison comparison, bool inConflicts, QWidget *parent)
    : QWidget(parent)
    , m_comparison(std::move(comparison))
    , m_notes(notesFor(m_comparison, inConflicts))
{
    m_back = new ButtonWidget(QStringLiteral("Back"), [this] { Q_EMIT backRequested(); });
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAccessibleName(QStringLiteral("Back to the list of files"));
    auto *path = new TextLabelWidget(m_comparison.path, TextStyle().smallSize().mediumWeight().buttonTextColor());
    path->setObjectName(QStringLiteral("comparedPath"));
    path->setWordWrap(true);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(m_back);
    top->addWidget(path, 1);

    // One caption for each side: stacked in the unified layout, over each half side by side.
    m_captionRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_captionRow->setSpacing(2);
    // The local caption is added first, so index 0 of m_captions is the local side and index 1 the
    // remote one. showLayout and the loop at the end of this constructor count on that order.
    for (const bool isLocal : {true, false}) {
        auto *label = new TextLabelWidget({}, TextStyle().extraSmallText().mediumWeight().buttonTextColor());
        label->setObjectName(isLocal ? QStringLiteral("localSide") : QStringLiteral("remoteSide"));
        label->setWordWrap(true);
        // Equal stretch gives each caption half the width once the row runs left to right.
        m_captionRow->addWidget(label, 1);
        m_captions << label;
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addLayout(top);
    column->addLayout(m_captionRow);
    for (const QString &note : std::as_const(m_notes)) {
        auto *label = new TextLabelWidget(note, TextStyle().extraSmallText().mediumWeight().buttonTextColor());
        label->setWordWrap(true);
        column->addWidget(label);
    }

    switch (m_comparison.kind) {
    case FileComparison::Kind::text:
        // Text without hunks has no body and no switch; the stretch then keeps the header and
        // notes at the top.
        if (!m_comparison.hunks.isEmpty()) {
            m_text = new TextDiffWidget(m_comparison.hunks);
            m_text->setChosenLayout(chosenThisRun);
            column->addWidget(m_text, 1);
            m_layoutSwitch = new ButtonWidget({}, [this] {
                // Asks for the layout on screen, not the stored choice, which may still be empty.
                // With unified showing, a click gives side by side, and the next click goes back.
                const DiffLayout next
                    = m_text->shownLayout() == DiffLayout::unified ? DiffLayout::sideBySide : DiffLayout::unified;
                chosenThisRun = next;
                m_text->setChosenLayout(next);
            });
            m_layoutSwitch->setObjectName(QStringLiteral("layoutSwitch"));
            m_layoutSwitch->setHorizontalPadding(10);
            m_layoutSwitch->setFixedHeight(28);
            top->addWidget(m_layoutSwitch, 0, Qt::AlignVCenter);
            connect(m_text, &TextDiffWidget::layoutShown, this, &CompareViewWidget::showLayout);
            // Fills the captions and the switch's label for the first time, as the signal was not
            // yet connected when the layout was set above. The switch must exist by now, because
            // showLayout writes to it.
            showLayout(m_text->shownLayout());
        } else {
            column->addStretch(1);
        }
        break;
    case FileComparison::Kind::image:
        m_image = new ImageCompareWidget(m_comparison.local, m_comparison.remote);
        column->addWidget(m_image, 1);
        break;
    case FileComparison::Kind::binary:
        m_other = new OtherFileCompareWidget(m_comparison.local, m_comparison.remote);
        // Sends the view's own comparison along, so the receiver needs no access to this widget.
        connect(m_other, &OtherFileCompareWidget::openBothRequested, this,
            [this] { Q_EMIT openBothRequested(m_comparison); });
        column->addWidget(m_other, 1);
        break;
    }
    // Without a text body showLayout never runs, so the captions are filled here, in the side by
    // side form that carries no sign. They stay visible only for text without hunks.
    if (!m_text) {
        // Pictures and other files head their two columns themselves.
        for (int side = 0; side < 2; ++side) {
            m_captions.at(side)->setText(
                caption(side == 0 ? m_comparison.local : m_comparison.remote, side == 0, DiffLayout::sideBySide));
            m_captions.at(side)->setVisible(m_comparison.kind == FileComparison::Kind::text);
        }
    }
}

void CompareViewWidget::showLayout(DiffLayout layout)
{
    m_captionRow->setDirection(layout == DiffLayout::unified ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_captions.at(0)->setText(caption(m_comparison.local, true, layout));
    m_captions.at(1)->setText(caption(m_comparison.remote, false, layout));
    const bool unified = layout == DiffLayout::unified;
    m_layoutSwitch->setLabel(unified ? QStringLiteral("Side by side") : QStringLiteral("Unified"));
    m_layoutSwitch->setAccessibleName(unified ? QStringLiteral("Show side by side") : QStringLiteral("Show unified"));
}

QStringList CompareViewWidget::captions() const
{
    QStringList shown;
    // Visibility is judged relative to this view, so the result is right even before the view
    // itself is on screen.
    for (const TextLabelWidget *label : m_captions)
        if (label->isVisibleTo(this))
            shown << label->text();
    return shown;
}

QSize CompareViewWidget::sizeHint() const
{
    // As much of the window as the dialog frame allows: side by side needs the width.
    return QSize(900, 640);
}

void CompareViewWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // The key stops here. Passed on to a parent dialog, Escape would close the dialog instead
        // of returning to the list.
        event->accept();
        Q_EMIT backRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CompareViewWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard lands on "Back": Escape and Enter work at once.
    m_back->setFocus(Qt::OtherFocusReason);
}
