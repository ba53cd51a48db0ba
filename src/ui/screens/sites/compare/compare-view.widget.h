#pragma once

#include "core/compare/file-comparison.model.h"

#include <QStringList>
#include <QWidget>

class ButtonWidget;
class ImageCompareWidget;
class OtherFileCompareWidget;
class TextDiffWidget;
class TextLabelWidget;

// The compare view of one file inside a review dialog: "Back", the path, which side is this
// computer's and which the service's and whether each changed since the last sync, what sets
// the two apart beyond their lines (encodings, line endings, a missing side, equal bytes), and
// the differences themselves: text side by side, both pictures, or sizes and times with
// "Open both". Escape goes back as "Back" does.
class CompareViewWidget : public QWidget {
    Q_OBJECT
public:
    CompareViewWidget(FileComparison comparison, bool inConflicts, QWidget *parent = nullptr);

    const FileComparison &comparison() const { return m_comparison; }
    ButtonWidget *backButton() const { return m_back; }
    // The notes under the header, one text each.
    QStringList notes() const { return m_notes; }
    // The body for the comparison's kind; the others are null.
    TextDiffWidget *textDiff() const { return m_text; }
    ImageCompareWidget *imageCompare() const { return m_image; }
    OtherFileCompareWidget *otherFile() const { return m_other; }

    // What the header says beyond the path, for this comparison.
    static QStringList notesFor(const FileComparison &comparison, bool inConflicts);
    // "changed since the last sync" or "unchanged since the last sync", or the deletion.
    static QString sideState(const CompareSide &side, bool isLocal);

    QSize sizeHint() const override;

Q_SIGNALS:
    void backRequested();
    void openBothRequested(FileComparison comparison);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    FileComparison m_comparison;
    QStringList m_notes;
    ButtonWidget *m_back;
    TextDiffWidget *m_text = nullptr;
    ImageCompareWidget *m_image = nullptr;
    OtherFileCompareWidget *m_other = nullptr;
};
