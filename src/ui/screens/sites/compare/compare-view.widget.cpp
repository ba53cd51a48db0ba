#include "ui/screens/sites/compare/compare-view.widget.h"

#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/screens/sites/compare/image-compare.widget.h"
#include "ui/screens/sites/compare/other-file-compare.widget.h"
#include "ui/screens/sites/compare/text-diff.widget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

QString sideWhere(bool isLocal)
{
    return isLocal ? QStringLiteral("This computer") : QStringLiteral("The service");
}

} // namespace

QString CompareViewWidget::sideState(const CompareSide &side, bool isLocal)
{
    if (!side.exists)
        return isLocal ? QStringLiteral("deleted locally") : QStringLiteral("deleted on the service");
    return side.changedSinceSync ? QStringLiteral("changed since the last sync")
                                 : QStringLiteral("unchanged since the last sync");
}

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
    if (comparison.kind == FileComparison::Kind::text && local.exists && remote.exists) {
        if (comparison.lineEndingsOnly) {
            const bool known = !local.lineEnding.isEmpty() && !remote.lineEnding.isEmpty();
            notes << (known
                    ? QStringLiteral("Only line endings differ (%1 → %2).").arg(local.lineEnding, remote.lineEnding)
                    : QStringLiteral("Only line endings differ."));
        } else if (local.lineEnding != remote.lineEnding && !local.lineEnding.isEmpty()
            && !remote.lineEnding.isEmpty()) {
            notes << QStringLiteral("Line endings: %1 on this computer, %2 on the service.")
                         .arg(local.lineEnding, remote.lineEnding);
        }
        if (local.encoding != remote.encoding && !local.encoding.isEmpty() && !remote.encoding.isEmpty())
            notes << QStringLiteral("Encoding: %1 on this computer, %2 on the service.")
                         .arg(local.encoding, remote.encoding);
    }
    return notes;
}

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

    // Over the two panes: which side is which and whether it changed since the last sync.
    auto *sides = new QHBoxLayout;
    sides->setSpacing(12);
    for (const bool isLocal : {true, false}) {
        const CompareSide &side = isLocal ? m_comparison.local : m_comparison.remote;
        auto *label = new TextLabelWidget(
            QStringLiteral("%1 (%2): %3")
                .arg(sideWhere(isLocal), isLocal ? QStringLiteral("left") : QStringLiteral("right"),
                    sideState(side, isLocal)),
            TextStyle().extraSmallText().regularWeight());
        label->setObjectName(isLocal ? QStringLiteral("localSide") : QStringLiteral("remoteSide"));
        label->setWordWrap(true);
        sides->addWidget(label, 1);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addLayout(top);
    column->addLayout(sides);
    for (const QString &note : std::as_const(m_notes)) {
        auto *label = new TextLabelWidget(note, TextStyle().extraSmallText().mediumWeight().buttonTextColor());
        label->setWordWrap(true);
        column->addWidget(label);
    }

    switch (m_comparison.kind) {
    case FileComparison::Kind::text:
        if (!m_comparison.hunks.isEmpty()) {
            m_text = new TextDiffWidget(m_comparison.hunks);
            column->addWidget(m_text, 1);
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
        connect(m_other, &OtherFileCompareWidget::openBothRequested, this,
            [this] { Q_EMIT openBothRequested(m_comparison); });
        column->addWidget(m_other, 1);
        break;
    }
}

QSize CompareViewWidget::sizeHint() const
{
    // As much of the window as the dialog frame allows: side by side needs the width.
    return QSize(900, 640);
}

void CompareViewWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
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
