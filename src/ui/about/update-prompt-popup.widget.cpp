/*
 * Builds the whole dialog in the constructor from one UpdatePrompt: title, message, an optional
 * notes panel, an optional link, then one or two buttons. Empty fields of the prompt decide which
 * optional parts exist, so the pointers to the second button and the link stay null when theirs
 * are left out. The two answer buttons only close the popup route with true or false; what follows
 * is up to whoever opened the dialog. The link and the second button colour themselves once here
 * and again on each theme change.
 */
#include "ui/about/update-prompt-popup.widget.h"

#include "core/feedback/url-launcher.service.h"
#include "core/registry/service-registry.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// In pixels; longer notes scroll inside the panel instead of stretching the dialog.
constexpr int kNotesMaxHeight = 140;

// The notes' rounded panel, painted rather than styled: a style sheet on the scroll area would
// also take over the label's colours, which then stopped following the theme.
class NotesPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is read at each paint, so the plain update() that notesBox() ties to the theme is
    // enough to recolour the panel.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColorsX::themeColors().hover);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// Three layers: the panel paints the background, the scroll area lies see-through on it, and the
// label sits inside. The panel is returned without a parent and gets one from the layout it is
// added to.
QWidget *notesBox(const QString &notes)
{
    // Release notes come from the feed: shown as written, never read as markup.
    auto *text = new TextLabelWidget({}, TextStyle().smallSize().regularWeight().withLineHeight(1.4));
    // Set before the text, so that notes with "<b>" in them show the tags.
    text->setTextFormat(Qt::PlainText);
    text->setText(notes);
    text->setWordWrap(true);
    text->setContentsMargins(10, 8, 10, 8);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("releaseNotes"));
    scroll->setWidget(text);
    // The label takes the width of the viewport and wraps there. Without this, long lines could
    // run past the right edge, out of reach with the horizontal bar off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both would paint over the panel: setWidget turns the label's filling on.
    scroll->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);
    auto *panel = new NotesPanel;
    panel->setMaximumHeight(kNotesMaxHeight);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    CurrentTheme::follow(panel, [panel] { panel->update(); });
    return panel;
}

} // namespace

// Both labels start empty and get their text in the body, once they are set to plain text: an
// error message with angle brackets must show as it is.
UpdatePromptPopupWidget::UpdatePromptPopupWidget(const UpdatePrompt &prompt, QWidget *parent)
    : QWidget(parent)
    , m_prompt(prompt)
    , m_title(new TextLabelWidget({}, TextStyle().lSize().mediumWeight().buttonTextColor()))
    , m_message(new TextLabelWidget({}, TextStyle().slSize().regularWeight().withLineHeight(1.4)))
    , m_primary(new ButtonWidget(prompt.primaryText, [this] { PopupRouteWidget::close(this, true); }))
{
    setFixedWidth(360);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(prompt.title);
    m_title->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(prompt.message);
    m_message->setWordWrap(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(m_title);
    column->addSpacing(10);
    column->addWidget(m_message);
    if (!prompt.notes.isEmpty()) {
        column->addSpacing(14);
        column->addWidget(notesBox(prompt.notes));
    }
    if (prompt.notesUrl.isValid() && !prompt.notesUrl.isEmpty()) {
        column->addSpacing(6);
        // The address is copied into the callback, as the prompt reference need not outlive the
        // constructor.
        m_notesLink = new ButtonWidget(QStringLiteral("Release Notes"), [url = prompt.notesUrl] {
            if (!ServiceRegistry::instance().isRegistered<UrlLauncherService>())
                return;
            // Started, not awaited: the browser opens on its own; a failure ends in a toast.
            auto opening = Registry::find<UrlLauncherService>()->openUrl(url.toString());
            Q_UNUSED(opening);
        });
        m_notesLink->setObjectName(QStringLiteral("releaseNotesLink"));
        m_notesLink->setTransparent(true);
        m_notesLink->setBorderless(true);
        m_notesLink->setHorizontalPadding(0);
        // The link's blue, in the shade that reads on the dialog.
        auto tintLink = [link = m_notesLink] {
            // Worked out anew for each theme, since the readable shade depends on the background.
            link->setTextColor(ReadableColors::asTextOn(AppColors::blue, ThemeColorsX::themeColors().bg));
        };
        tintLink();
        CurrentTheme::follow(m_notesLink, tintLink);
        auto *linkRow = new QHBoxLayout;
        linkRow->addWidget(m_notesLink);
        // Takes the spare width, so the link keeps its own size at the start of the row instead of
        // spanning all 312 pixels (360 less two margins of 24).
        linkRow->addStretch();
        column->addLayout(linkRow);
    } else {
        // Without a link, 10 and the 14 below leave 24 pixels above the buttons.
        column->addSpacing(10);
    }
    column->addSpacing(14);

    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setBorderless(true);
    m_primary->setBackground(AppColors::blue);
    m_primary->setTextColor(QColor(Qt::white));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    if (!prompt.secondaryText.isEmpty()) {
        m_secondary = new ButtonWidget(prompt.secondaryText, [this] { PopupRouteWidget::close(this, false); });
        m_secondary->setObjectName(QStringLiteral("secondary"));
        m_secondary->setBorderless(true);
        auto applySecondary = [this] { m_secondary->setBackground(ThemeColorsX::themeColors().hover); };
        applySecondary();
        CurrentTheme::follow(this, applySecondary);
        // Two halves of one width, whatever their labels.
        m_secondary->setSizePolicy(QSizePolicy::Ignored, m_secondary->sizePolicy().verticalPolicy());
        // Ignored takes the label's width out of the sum, so the equal stretches split 312 less
        // the spacing of 12 into 150 each. Both buttons need it, or the longer label would win.
        m_primary->setSizePolicy(QSizePolicy::Ignored, m_primary->sizePolicy().verticalPolicy());
        buttons->addWidget(m_secondary, 1);
    }
    // Alone, the button takes the whole row.
    buttons->addWidget(m_primary, 1);
    column->addLayout(buttons);
}
