/*
 * Shows one centred line of text, held by a layout that follows the size of the screen.
 */
#include "screens/download/download.screen.h"

#include "text/text-label.widget.h"

#include <QVBoxLayout>

DownloadScreen::DownloadScreen(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new TextLabelWidget(QStringLiteral("Download your websites"), TextStyle().lSize().mediumWeight());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
