#pragma once

#include <QColor>
#include <QStringList>

class QWidget;

// The visible texts of the widget (our text labels) that do not read on what is drawn behind
// them: below 4.5:1, or 3:1 for large text (24 px, or 18.67 px in bold). The background is the
// colour most of the label's pixels have in the rendered picture. Each entry names the text,
// both colours and the ratio.
QStringList lowContrastTexts(QWidget *root);
