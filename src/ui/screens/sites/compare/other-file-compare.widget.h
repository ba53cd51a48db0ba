#pragma once

#include "core/compare/file-comparison.model.h"

#include <QWidget>

class ButtonWidget;

// A compared file that is neither text nor a picture: both sizes and both modification times,
// and "Open both", which hands the two versions to the system's default program.
class OtherFileCompareWidget : public QWidget {
    Q_OBJECT
public:
    OtherFileCompareWidget(CompareSide local, CompareSide remote, QWidget *parent = nullptr);

    ButtonWidget *openBothButton() const { return m_openBoth; }

    // "12 KB (12,345 bytes)", or why there is none.
    static QString sizeText(const CompareSide &side, bool isLocal);
    static QString modifiedText(const CompareSide &side);

Q_SIGNALS:
    void openBothRequested();

private:
    ButtonWidget *m_openBoth;
};
