/*
 * Lays out a small table, sizes and modification times as rows and the two sides as columns, above
 * a button. The static text functions turn a side into its cell text, including the deleted and
 * unknown cases, and the constructor calls them once, so the texts stay as they were when the
 * widget was made. The button opens nothing itself; it emits openBothRequested() for the owner to
 * act on.
 */
#include "ui/screens/sites/compare/other-file-compare.widget.h"

#include "core/formats/date-format.h"
#include "core/formats/format-bytes.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/app-colors.h"

#include <QGridLayout>
#include <QLocale>
#include <QVBoxLayout>

// The exact count is grouped the US way whatever the system's locale, so 12345 reads "12,345".
QString OtherFileCompareWidget::sizeText(const CompareSide &side, bool isLocal)
{
    if (!side.exists)
        return isLocal ? QStringLiteral("Deleted locally") : QStringLiteral("Deleted on the service");
    // The rounded size alone would read the same for files a few bytes apart.
    return QStringLiteral("%1 (%2 bytes)")
        .arg(formatBytes(double(side.size)), QLocale(QLocale::English, QLocale::UnitedStates).toString(side.size));
}

// A deleted side gets a dash, since the size row already says it is deleted. An existing side
// without a usable time says "not known".
QString OtherFileCompareWidget::modifiedText(const CompareSide &side)
{
    if (!side.exists)
        return QStringLiteral("–");
    if (!side.modified || !side.modified->isValid())
        return QStringLiteral("not known");
    // The clock time stays on one line: a narrow column must not leave "PM" on a line of its own.
    QString text = prettyAgoWithExact(*side.modified);
    // A no-break space takes the place of the plain one; a text without AM or PM passes through
    // unchanged.
    text.replace(QStringLiteral(" AM"), QStringLiteral("\u00A0AM"))
        .replace(QStringLiteral(" PM"), QStringLiteral("\u00A0PM"));
    return text;
}

OtherFileCompareWidget::OtherFileCompareWidget(CompareSide local, CompareSide remote, QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const TextStyle head = TextStyle().extraSmallText().mediumWeight().buttonTextColor();
    const TextStyle body = TextStyle().extraSmallText().regularWeight();
    grid->addWidget(new TextLabelWidget(QStringLiteral("This computer"), head), 0, 1);
    grid->addWidget(new TextLabelWidget(QStringLiteral("The service"), head), 0, 2);
    grid->addWidget(new TextLabelWidget(QStringLiteral("Size"), head), 1, 0);
    grid->addWidget(new TextLabelWidget(QStringLiteral("Modified"), head), 2, 0);
    const QList<CompareSide> sides {local, remote};
    for (int side = 0; side < 2; ++side) {
        auto *size = new TextLabelWidget(sizeText(sides.at(side), side == 0), body);
        size->setObjectName(side == 0 ? QStringLiteral("localSize") : QStringLiteral("remoteSize"));
        size->setWordWrap(true);
        auto *modified = new TextLabelWidget(modifiedText(sides.at(side)), body);
        modified->setObjectName(side == 0 ? QStringLiteral("localModified") : QStringLiteral("remoteModified"));
        modified->setWordWrap(true);
        // Column 0 holds the row labels, so the local side (0) goes to column 1 and the remote
        // side (1) to column 2.
        grid->addWidget(size, 1, side + 1);
        grid->addWidget(modified, 2, side + 1);
    }
    // Both value columns share the spare width equally, while the label column keeps to what it
    // needs.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    m_openBoth = new ButtonWidget(QStringLiteral("Open both"), [this] { Q_EMIT openBothRequested(); });
    m_openBoth->setObjectName(QStringLiteral("openBoth"));
    m_openBoth->setBorderless(true);
    m_openBoth->setBackground(AppColors::blue);
    m_openBoth->setTextColor(QColor(Qt::white));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Adding the grid to the widget's own layout is what gives the labels in it their parent.
    column->addLayout(grid);
    column->addWidget(m_openBoth);
    column->addStretch(1);
}
