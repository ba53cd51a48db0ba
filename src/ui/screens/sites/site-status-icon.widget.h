#pragma once

#include "core/screens/sites/site-row.model.h"
#include "ui/controls/tooltip/my-tooltip.widget.h"

#include <QHash>
#include <functional>
#include <optional>

// The error icon of a site with a problem: its tooltip explains the problem in a centred text
// with underlined links; a click on the icon itself refreshes the user's profile. The links are
// named "delete", "upload", "remove", "download" and "billing" and run the given actions.
class SiteStatusIconWidget : public MyTooltipWidget {
    Q_OBJECT
public:
    using Actions = QHash<QString, std::function<void()>>;

    SiteStatusIconWidget(
        SiteStatusCase status, std::function<void()> onIconTap, Actions actions, QWidget *parent = nullptr);

    SiteStatusCase status() const { return m_status; }
    // The tooltip as markup, and as a person reads it (links as their text, a line break as "\n").
    static QString richText(SiteStatusCase status);
    static QString plainText(SiteStatusCase status);
    // The link names of the case, in reading order.
    static QStringList linkNames(SiteStatusCase status);
    // Runs the link's action as a click on it in the tooltip would.
    void activateLink(const QString &name);

private:
    SiteStatusCase m_status;
    Actions m_actions;
};

// A change indicator: the download (remote), upload (local) or conflict icon whose tooltip reads
// "<link: 3 files were changed> ~3h ago on …". A click on the icon of a direction selects the
// site in that direction; on the conflict icon, and on any link, it opens the dialog of those files.
class SiteChangeIndicatorWidget : public MyTooltipWidget {
    Q_OBJECT
public:
    enum class Kind { remote, local, conflict };

    SiteChangeIndicatorWidget(Kind kind, const QString &linkText, const QString &dateText,
        std::function<void()> onIconTap, std::function<void()> onLinkTap, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isRemote() const { return m_kind == Kind::remote; }
    QString linkText() const { return m_linkText; }
    QString dateText() const { return m_dateText; }
    // The tooltip's text as read: link, a blank, the date.
    QString plainText() const { return m_linkText + QLatin1Char(' ') + m_dateText; }
    // New texts for the same indicator (a new count); an open tooltip shows them when it opens again.
    void setTexts(const QString &linkText, const QString &dateText);
    void activateLink() const;
    void tapIcon() { tap(); }

private:
    Kind m_kind;
    QString m_linkText;
    QString m_dateText;
    std::function<void()> m_onLinkTap;
};
