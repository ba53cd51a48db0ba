/*
 * Holds the given root view in a column without margins, so the wrapper adds no space around it.
 */
#include "ui/screens/shell/crash-reporting-root.widget.h"

#include <QVBoxLayout>

CrashReportingRootWidget::CrashReportingRootWidget(QWidget *root, QWidget *parent)
    : QWidget(parent)
    , m_root(root)
{
    setObjectName(QStringLiteral("SentryWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
}
