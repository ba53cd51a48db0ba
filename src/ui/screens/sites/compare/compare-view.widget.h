#pragma once

#include "core/compare/file-comparison.model.h"
#include "core/screens/sites/compare/diff-rows.model.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QBoxLayout;

class ButtonWidget;
class ImageCompareWidget;
class OtherFileCompareWidget;
class TextDiffWidget;
class TextLabelWidget;

// The compare view of one file inside a review dialog: "Back", the path, one caption for each
// side (which is this computer's and which the service's, when each was changed, or that it is
// as last synced), what sets the two apart beyond their lines (encodings, line endings, a
// missing side, equal bytes), and the differences themselves: text unified or side by side
// (with a switch between the two, remembered while the app runs), both pictures, or sizes and
// times with "Open both". Escape goes back as "Back" does.
class CompareViewWidget : public QWidget {
    Q_OBJECT
public:
    CompareViewWidget(FileComparison comparison, bool inConflicts, QWidget *parent = nullptr);

    const FileComparison &comparison() const { return m_comparison; }
    ButtonWidget *backButton() const { return m_back; }
    // "Unified" or "Side by side": the layout it switches to; null without text differences.
    ButtonWidget *layoutSwitch() const { return m_layoutSwitch; }
    // The caption of each side, as shown.
    QStringList captions() const;
    // The notes under the header, one text each.
    QStringList notes() const { return m_notes; }
    // The body for the comparison's kind; the others are null.
    TextDiffWidget *textDiff() const { return m_text; }
    ImageCompareWidget *imageCompare() const { return m_image; }
    OtherFileCompareWidget *otherFile() const { return m_other; }

    // What the header says beyond the path, for this comparison.
    static QStringList notesFor(const FileComparison &comparison, bool inConflicts);
    // "This computer · Mar 5, 2026, 4:07 PM", with "−" or "+" before it in the unified layout.
    static QString caption(const CompareSide &side, bool isLocal, DiffLayout layout);
    // The layout chosen with the switch in this run of the app; nothing follows the width.
    static std::optional<DiffLayout> chosenLayout();
    static void setChosenLayout(std::optional<DiffLayout> layout);

    QSize sizeHint() const override;

Q_SIGNALS:
    void backRequested();
    void openBothRequested(FileComparison comparison);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showLayout(DiffLayout layout);

    FileComparison m_comparison;
    QStringList m_notes;
    ButtonWidget *m_back;
    ButtonWidget *m_layoutSwitch = nullptr;
    QBoxLayout *m_captionRow;
    QList<TextLabelWidget *> m_captions;
    TextDiffWidget *m_text = nullptr;
    ImageCompareWidget *m_image = nullptr;
    OtherFileCompareWidget *m_other = nullptr;
};
