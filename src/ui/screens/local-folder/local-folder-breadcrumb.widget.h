#pragma once

#include "ui/theme/text-style-helpers.h"

#include <QStringList>
#include <QWidget>
#include <functional>

// The folder now shown as one line of components with separators, in a bordered box.
// Middle components that do not fit give way to "...", the first and last always stay.
class LocalFolderBreadcrumbWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;
    static constexpr int kSeparatorWidth = 24;

    explicit LocalFolderBreadcrumbWidget(QWidget *parent = nullptr);

    void setBreadcrumbs(const QStringList &breadcrumbs);
    // What the line shows at the current width.
    QStringList shownItems() const;

    // The fitting rule: the first and the last component, then the middle ones in order
    // while they fit, "..." where the first one did not.
    static QStringList fit(
        const QStringList &components, const std::function<qreal(const QString &)> &measure, qreal availableWidth);
    static TextStyle textStyle();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal availableWidth() const;

    QStringList m_breadcrumbs;
};
