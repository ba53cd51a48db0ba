/*
 * Builds the tooltip icons for a site's status problem and for its pending changes. A problem's
 * message is a list of pieces, plain words or links, and the rich text, the plain text and the
 * link names are all derived from that list, so they agree with each other. A tapped link arrives
 * as its href name, which picks the action from the map given to the constructor. A change
 * indicator has a single link, so it ignores the name and runs its one action.
 */
#include "ui/screens/sites/site-status-icon.widget.h"

#include "ui/controls/icon/icon.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"

namespace {

// The text is escaped but the name goes into the href as it is, so names must stay simple words
// without quotes or markup.
QString link(const QString &name, const QString &text)
{
    return QStringLiteral("<a href=\"%1\" style=\"text-decoration:underline;\">%2</a>").arg(name, text.toHtmlEscaped());
}

struct Piece {
    QString text;
    QString link; // empty: plain words
};

// The link names double as keys of the actions map: a name changed here must change wherever that
// map is filled, or tapping the link does nothing.
QList<Piece> piecesOf(SiteStatusCase status)
{
    switch (status) {
    case SiteStatusCase::deletedOnServer:
        return {{QStringLiteral("This site was removed remotely, but your local copy is safe. You can "), {}},
            {QStringLiteral("delete"), QStringLiteral("delete")}, {QStringLiteral(" it locally, or "), {}},
            {QStringLiteral("upload"), QStringLiteral("upload")}, {QStringLiteral(" it again."), {}}};
    case SiteStatusCase::localFolderMissing:
        return {{QStringLiteral("The local folder for this site is missing. You can "), {}},
            {QStringLiteral("remove"), QStringLiteral("remove")}, {QStringLiteral(" it from the list, or "), {}},
            {QStringLiteral("download"), QStringLiteral("download")}, {QStringLiteral(" it again from remote."), {}}};
    case SiteStatusCase::planExpired:
        return {{QStringLiteral("Your trial has ended.\n"), {}},
            {QStringLiteral("Choose a plan."), QStringLiteral("billing")}};
    case SiteStatusCase::storageFull:
        return {{QStringLiteral("There's not enough space on your plan to continue.\n"), {}},
            {QStringLiteral("Add more space."), QStringLiteral("billing")}};
    }
    // Reached only with a value outside the enumerators; the texts and link names then come out
    // empty.
    return {};
}

} // namespace

// The base class gets its text before m_status is set, so richText must work from its argument
// alone.
SiteStatusIconWidget::SiteStatusIconWidget(
    SiteStatusCase status, std::function<void()> onIconTap, Actions actions, QWidget *parent)
    : MyTooltipWidget(ImageAsset::error, richText(status), std::move(onIconTap), parent)
    , m_status(status)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("siteStatusIcon"));
    icon()->setIconSize(20, 20);
    setOnLinkTap([this](const QString &name) { activateLink(name); });
}

QString SiteStatusIconWidget::richText(SiteStatusCase status)
{
    QString text;
    // Escaping comes before the line break is put in, otherwise the tag itself would be escaped:
    // "ended.\n" becomes "ended.<br>".
    for (const Piece &piece : piecesOf(status))
        text += piece.link.isEmpty() ? piece.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"))
                                     : link(piece.link, piece.text);
    return text;
}

QString SiteStatusIconWidget::plainText(SiteStatusCase status)
{
    QString text;
    for (const Piece &piece : piecesOf(status))
        text += piece.text;
    return text;
}

// Keeps the order of the message: deletedOnServer gives "delete", then "upload".
QStringList SiteStatusIconWidget::linkNames(SiteStatusCase status)
{
    QStringList names;
    for (const Piece &piece : piecesOf(status))
        if (!piece.link.isEmpty())
            names << piece.link;
    return names;
}

void SiteStatusIconWidget::activateLink(const QString &name)
{
    // A copy: the action may remove this row.
    const std::function<void()> action = m_actions.value(name);
    // A name without an entry yields an empty function, and calling that would throw.
    if (action)
        action();
}

namespace {

ImageAsset indicatorIcon(SiteChangeIndicatorWidget::Kind kind)
{
    switch (kind) {
    case SiteChangeIndicatorWidget::Kind::remote:
        return ImageAsset::download;
    case SiteChangeIndicatorWidget::Kind::local:
        return ImageAsset::upload;
    case SiteChangeIndicatorWidget::Kind::conflict:
        return ImageAsset::conflict;
    }
    return ImageAsset::upload;
}

QString indicatorText(const QString &linkText, const QString &dateText)
{
    return link(QStringLiteral("changes"), linkText) + QLatin1Char(' ') + dateText.toHtmlEscaped();
}

} // namespace

SiteChangeIndicatorWidget::SiteChangeIndicatorWidget(Kind kind, const QString &linkText, const QString &dateText,
    std::function<void()> onIconTap, std::function<void()> onLinkTap, QWidget *parent)
    : MyTooltipWidget(indicatorIcon(kind), indicatorText(linkText, dateText), std::move(onIconTap), parent)
    , m_kind(kind)
    , m_linkText(linkText)
    , m_dateText(dateText)
    , m_onLinkTap(std::move(onLinkTap))
{
    // Both arrays are indexed by the kind's numeric value, so their order must follow the
    // enumerators.
    static const char *const names[] = {"remoteIndicator", "localIndicator", "conflictIndicator"};
    static const QColor tints[] = {AppColors::green, AppColors::blue, AppColors::orange};
    setObjectName(QLatin1String(names[int(kind)]));
    icon()->setIconSize(20, 20);
    // The tint carries the kind of change, so it must stand out from the row as an icon should.
    const QColor tint = tints[int(kind)];
    // Captures the tint by value because the callback can outlive this constructor, and reads the
    // background anew on each run.
    auto tintIcon = [this, tint] { icon()->setTint(ReadableColors::asMarkOn(tint, ThemeColorsX::themeColors().bg)); };
    tintIcon();
    CurrentTheme::follow(icon(), tintIcon);
    setOnLinkTap([this](const QString &) { activateLink(); });
}

void SiteChangeIndicatorWidget::setTexts(const QString &linkText, const QString &dateText)
{
    // Unchanged texts leave the tooltip untouched.
    if (linkText == m_linkText && dateText == m_dateText)
        return;
    m_linkText = linkText;
    m_dateText = dateText;
    setText(indicatorText(linkText, dateText));
}

void SiteChangeIndicatorWidget::activateLink() const
{
    // Copied so that the function stays alive while it runs, even if it destroys this widget.
    const std::function<void()> action = m_onLinkTap;
    if (action)
        action();
}
