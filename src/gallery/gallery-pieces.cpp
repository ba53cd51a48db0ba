/*
 * Builds sample pieces of the user interface from made-up data and lists them by name for a
 * gallery. Each piece has a function that creates its widget, and some have a second step that
 * runs on the finished host to click, hover, wait for images or raise a popup or toast.
 * GalleryHost shows the piece as the first page of a navigation stack under a toast layer. The
 * popup steps look their services up in the registry, so installGalleryServices() has to run
 * before them.
 */
#include "gallery-pieces.h"

#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/registry/service-registry.h"
#include "ui/controls/arrow-container/arrow-container.widget.h"
#include "ui/controls/button/big-button-wrapper.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/divider/divider.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/hover-builder/hover-builder.widget.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/ink-well/my-ink-well.widget.h"
#include "ui/controls/popup-wrapper/popup-with-header.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/controls/tooltip/my-tooltip.controller.h"
#include "ui/controls/tooltip/my-tooltip.widget.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/navigation/window-navigation-service.gui.h"
#include "ui/screens/sites/compare/compare-view.widget.h"
#include "ui/screens/sites/compare/image-compare.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/logo.widget.h"
#include "ui/theme/readable-colors.h"
#include "ui/theme/spark-loader.widget.h"
#include "ui/toast/toast-layer.widget.h"
#include "ui/toast/window-toast-service.gui.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {
// The screen background with the piece's widgets in a column.
class GalleryPage : public QWidget {
public:
    // The layout makes the page the parent of the piece, so both are deleted together. The
    // background is read from the theme at each paint, which is why following the theme takes no
    // more than a repaint.
    explicit GalleryPage(QWidget *piece)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(piece);
        CurrentTheme::follow(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), ThemeColorsX::themeColors().bg); }
};

// The widgets side by side or one under the other, pushed to the start.
QWidget *lineUp(QBoxLayout::Direction direction, const QList<QWidget *> &widgets, int spacing)
{
    // Created without a parent: whoever puts the box into a layout takes it over, and its widgets
    // with it.
    auto *box = new QWidget;
    auto *layout = new QBoxLayout(direction, box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    // The stretch comes last and takes up the spare room, so the widgets stay together at the
    // start instead of spreading out.
    layout->addStretch();
    return box;
}

QWidget *column(const QList<QWidget *> &widgets, int spacing = 14)
{
    return lineUp(QBoxLayout::TopToBottom, widgets, spacing);
}

QWidget *row(const QList<QWidget *> &widgets, int spacing = 12)
{
    return lineUp(QBoxLayout::LeftToRight, widgets, spacing);
}

TextLabelWidget *caption(const QString &text)
{
    return new TextLabelWidget(text, TextStyle().xSmallSize().mediumWeight());
}

// Without a back colour the button keeps its standard background and border; with one the border
// is dropped. The text colour is passed on even when it has no value. Clicking does nothing, since
// the action is an empty function.
ButtonWidget *button(const QString &label, std::optional<QColor> back = {}, std::optional<QColor> text = {})
{
    auto *widget = new ButtonWidget(label, [] {});
    if (back) {
        widget->setBackground(back);
        widget->setBorderless(true);
    }
    widget->setTextColor(text);
    return widget;
}

QWidget *buttons()
{
    auto *loading = button(QStringLiteral("Login with Vantle Account"));
    loading->setLoading(true);
    auto *transparent = button(QStringLiteral("Transparent"));
    transparent->setTransparent(true);
    // As the app's disabled buttons are: grey, and without action.
    auto *disabled = button(QStringLiteral("Disabled"), AppColors::grey, Qt::white);
    // The grey colours alone would leave the button reacting to the pointer, so that is switched
    // off separately.
    disabled->setReactive(false);
    auto *bigTitle = new TextLabelWidget(
        QStringLiteral("Upload Changes"), TextStyle().regularSize().mediumWeight().withColor(Qt::white));
    return column({caption(QStringLiteral("ButtonWidget")),
        row({button(QStringLiteral("Browse...")), button(QStringLiteral("Continue"), AppColors::blue, Qt::white)}),
        row({button(QStringLiteral("Remove"), AppColors::orange, Qt::white),
            button(QStringLiteral("Add Websites"), AppColors::green, Qt::white), transparent}),
        row({button(QStringLiteral("Login with Vantle Account")), loading}), row({disabled}),
        caption(QStringLiteral("BigButtonWrapperWidget")),
        new BigButtonWrapperWidget(bigTitle, ReadableColors::underWhiteText(AppColors::blue), [] {})});
}

QWidget *checkboxes()
{
    // Static because the checkboxes receive the address of these properties, which must stay valid
    // after this function returns. The plain, halo and green boxes share the checked one, so a
    // change to it concerns all three, and also those of a piece built later.
    static QProperty<bool> checked(true);
    static QProperty<bool> unchecked(false);
    auto *halo = new MyCheckboxWidget(&checked);
    halo->setHalo(true);
    auto *clickable = new MyCheckboxWidget(&unchecked);
    clickable->setClickable(true);
    clickable->setAccessibleName(QStringLiteral("A clickable checkbox"));
    auto *green = new MyCheckboxWidget(&checked);
    green->setCheckedColor(AppColors::green);
    auto *inkLabel
        = new TextLabelWidget(QStringLiteral("MyInkWell (hover me)"), TextStyle().smallSize().buttonTextColor());
    inkLabel->setContentsMargins(10, 8, 10, 8);
    auto *ink = new MyInkWell(inkLabel, [] {});
    ink->setBorderRadius(6);
    // The builder gets the hover state and returns a new label for it, so the text and the colour
    // are chosen together in one place.
    auto *hover = new HoverBuilderWidget([](bool hovered) {
        return new TextLabelWidget(
            hovered ? QStringLiteral("HoverBuilderWidget: hovered") : QStringLiteral("HoverBuilderWidget: not hovered"),
            hovered ? TextStyle().smallSize().withColor(AppColors::blue) : TextStyle().smallSize());
    });
    return column({caption(QStringLiteral("MyCheckboxWidget")),
        row({new MyCheckboxWidget(&unchecked), new MyCheckboxWidget(&checked), halo, green, clickable}, 18),
        caption(QStringLiteral("DividerWidget")), new DividerWidget(16, 1), ink, hover});
}

QWidget *icons()
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setSpacing(12);
    int index = 0;
    for (ImageAsset asset : allImageAssets()) {
        auto *icon = new IconWidget(asset);
        // Icons up to 16 high keep their natural size, and taller ones are brought to a height of
        // 24 with the width left open. An icon 40 high is thus reduced, while one 18 high is
        // enlarged.
        if (IconWidget::naturalSize(assetPath(asset)).height() > 16)
            icon->setIconSize(std::nullopt, 24);
        // mid(11) cuts the first eleven characters from the asset's name to leave a short caption.
        // A name no longer than that would give an empty one.
        auto *cell = column({icon, caption(toString(asset).mid(11))}, 4);
        cell->setFixedWidth(112);
        // Fills three columns row by row: index 7 lands in row 2, column 1, both counted from 0.
        layout->addWidget(cell, index / 3, index % 3);
        ++index;
    }
    auto *turned = new IconWidget(ImageAsset::lightThemeGreenCircleUpload);
    // Two quarter turns make half a turn, so the upload arrow is shown upside down.
    turned->setQuarterTurns(2);
    auto *tinted = new IconWidget(ImageAsset::add);
    tinted->setTint(AppColors::blue);
    auto *dropdown = new IconWidget(ImageAsset::dropdown);
    dropdown->setIconSize(9, std::nullopt);
    // The callback serves later theme changes and the direct call after it sets the tint for the
    // current theme. The icon is also the context of the connection, so the callback is tied to
    // the widget it captures.
    CurrentTheme::follow(dropdown, [dropdown] { dropdown->setTint(ThemeColorsX::themeColors().dropdownIcon); });
    dropdown->setTint(ThemeColorsX::themeColors().dropdownIcon);
    QList<QWidget *> images;
    // These images are loaded by path, unlike the icons above, which go through ImageAsset. They
    // share a height of 32 so that they line up in one row.
    for (const char *path : {"assets/images/site-placeholder3.png", "assets/images/blank-avatar.png",
             "assets/images/mac-folder.png", "assets/images/tray_icon_template.svg"}) {
        auto *image = new IconWidget(QString::fromLatin1(path));
        image->setIconSize(std::nullopt, 32);
        images << image;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column({grid, caption(QStringLiteral("turned, tinted, dropdown tint, images")),
        row(QList<QWidget *> {turned, tinted, dropdown} + images)}));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches on background filling for its widget, so this must come
    // after that call. With the viewport and the content both unfilled, the page's own background
    // shows through.
    scroll->widget()->setAutoFillBackground(false);
    return scroll;
}

QWidget *logos()
{
    auto *text = column(
        {new TextLabelWidget(QStringLiteral("Large title"), TextStyle().lSize().mediumWeight().buttonTextColor()),
            new TextLabelWidget(QStringLiteral("Regular body text, medium weight"), TextStyle()),
            new TextLabelWidget(
                QStringLiteral("Small button text"), TextStyle().smallSize().mediumWeight().buttonTextColor()),
            new TextLabelWidget(QStringLiteral("Extra small text"), TextStyle().extraSmallText()),
            new TextLabelWidget(
                QStringLiteral("An x-small text that is far too long for its box is cut"), TextStyle().xSmallSize())},
        6);
    // Picks the label created last, the long one, and limits it to 200 so that its text is really
    // cut. A label added after it in the list above would get the limit instead.
    text->findChildren<TextLabelWidget *>().constLast()->setMaximumWidth(200);
    text->setMaximumWidth(300);
    return column({caption(QStringLiteral("LogoWidget (34 high; 25 × 31.6176)")),
        row({new LogoWidget(34), new LogoWidget(25, 31.6176)}), caption(QStringLiteral("SparkLoader")),
        row({new SparkLoader}), caption(QStringLiteral("TextStyleHelpers")), text});
}

// One swatch per colour role of the current theme, with its name.
class ColorRolesWidget : public QWidget {
public:
    // Rows are 44 apart, so the minimum height of 500 holds eleven of them, or 22 roles in two
    // columns. The twelfth row would start at 484 and its swatch end at 512, so a longer list of
    // roles needs more height.
    ColorRolesWidget()
    {
        setMinimumHeight(500);
        CurrentTheme::follow(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
        // The macro turns each role of VANTLE_COLOR_ROLES into its name and its colour, so a role
        // added to that list appears here without a change to this function. It is undefined right
        // after use to keep the name from leaking.
        const QList<std::pair<const char *, QColor>> roles {
#define VANTLE_ROLE_ENTRY(role) {#role, colors.role},
            VANTLE_COLOR_ROLES(VANTLE_ROLE_ENTRY)
#undef VANTLE_ROLE_ENTRY
        };
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(TextStyle().xSmallSize().font());
        for (qsizetype i = 0; i < roles.size(); ++i) {
            // Even indexes go left and odd ones right: i = 5 gives x = 200 and y = 88, the third
            // row of the second column.
            const QRectF swatch(double(i % 2) * 200, double(i / 2) * 44, 28, 28);
            painter.setPen(QPen(colors.buttonBorder, 1));
            painter.setBrush(roles[i].second);
            painter.drawRoundedRect(swatch, 6, 6);
            painter.setPen(colors.buttonText);
            // The text box starts 38 right of the swatch's left edge and ends at 188, which leaves
            // 12 free before the next column at 200. It is 2 higher than the swatch here and 2
            // lower for the value below, so the two lines do not touch.
            painter.drawText(
                swatch.adjusted(38, -2, 160, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(roles[i].first));
            painter.setPen(colors.text);
            // The value is written with its alpha first, as in #FF27AE60, so translucent roles can
            // be told from opaque ones.
            painter.drawText(swatch.adjusted(38, 0, 160, 2), Qt::AlignLeft | Qt::AlignBottom,
                roles[i].second.name(QColor::HexArgb).toUpper());
        }
    }
};

QWidget *colorRoles()
{
    return column({caption(QStringLiteral("ThemeColorsExtension")), new ColorRolesWidget});
}

QWidget *arrowBoxes()
{
    // An x without a value leaves the pointer centred. The three calls below cover that case, an x
    // too close to the edge at the bottom, and an x that is used as asked.
    auto boxed = [](const QString &text, std::optional<double> x, bool bottom) {
        auto *label = new TextLabelWidget(text, TextStyle().smallSize().regularWeight().tooltipTextColor());
        label->setWordWrap(true);
        label->setContentsMargins(12, 12, 12, 12);
        return new ArrowContainerWidget(label, 199, x, bottom, 12);
    };
    return column({caption(QStringLiteral("ArrowContainerWidget")),
        boxed(QStringLiteral("Pointer on top, centred."), std::nullopt, false),
        boxed(QStringLiteral("Pointer at the bottom, asked for x = 5, drawn at 13."), 5.0, true),
        boxed(QStringLiteral("Pointer on top at x = 160."), 160.0, false)});
}

// Covers the kinds of row a menu can show here: a plain one, one with a second text, and a
// separator. The actions are empty, so choosing a row has no effect beyond the menu itself.
QList<DropdownMenuItemModel> menuItems()
{
    return {{QStringLiteral("Open in Browser"), std::nullopt, [] {}},
        {QStringLiteral("Reveal in Folder"), QStringLiteral("Shows the local folder"), [] {}},
        DropdownMenuItemModel::separator(), {QStringLiteral("Remove from this computer"), std::nullopt, [] {}}};
}

// The stretch pushes the anchor to the bottom or to the top of the stage, so the menu has room on
// one side only. That is how the same widget serves both the dropdown-above and the dropdown-below
// piece.
QWidget *dropdownAnchor(bool atBottom)
{
    auto *icon = new IconWidget(ImageAsset::more);
    icon->setObjectName(QStringLiteral("anchor-icon"));
    auto *dropdown = new DropdownOverlayWidget(icon, menuItems(), 214);
    // openDropdown() finds the widget by this name, so the two have to change together.
    dropdown->setObjectName(QStringLiteral("anchor"));
    dropdown->setAccessibleName(QStringLiteral("More"));
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    if (atBottom)
        layout->addStretch();
    layout->addWidget(row({caption(QStringLiteral("DropdownOverlayWidget")), dropdown}));
    if (!atBottom)
        layout->addStretch();
    return box;
}

// Runs on the finished host, because the menu is placed relative to an anchor that must already
// have its position. If no anchor is found, nothing happens.
void openDropdown(GalleryHost &host)
{
    if (auto *anchor = host.findChild<DropdownOverlayWidget *>(QStringLiteral("anchor")))
        galleryClick(anchor);
}

QWidget *tooltipPiece()
{
    auto *tooltip = new MyTooltipWidget(ImageAsset::error,
        QStringLiteral(
            "Your plan has expired. <a href=\"https://vantle.example/account/billing/plan\">Renew your plan</a> "
            "to keep your websites in sync."));
    // The piece's second step in galleryPieces() looks for this name to hover over the widget.
    tooltip->setObjectName(QStringLiteral("tooltip"));
    return column({caption(QStringLiteral("MyTooltipWidget")), row({tooltip})});
}

ConfirmPopupModel removeModel()
{
    return {QStringLiteral("Remove this website?"),
        QStringLiteral("Removing this website won't delete it from Vantle, but any progress that hasn't been uploaded "
                       "will be lost."),
        true, QStringLiteral("Remove"), 0xFFF2994A};
}

ConfirmPopupModel limitModel()
{
    return {QStringLiteral("Website Limit Reached"),
        QStringLiteral("To create a new website, please upgrade your plan or remove an existing one."), false,
        QStringLiteral("Add Websites"), 0xFF27AE60};
}

// A bare page for the pieces whose real content, a popup or a toast, is raised by their second
// step.
QWidget *emptyPiece()
{
    return new QWidget;
}

// Describes one side of a comparison without reading a file. The hash is just the size as text, so
// two sides of equal size also have equal hashes. The time is one hour before the call, so the
// date shown differs from run to run.
CompareSide compareSide(const QString &file, qint64 size, bool changed)
{
    return CompareSide {.exists = true,
        .file = file,
        .size = size,
        .modified = QDateTime::currentDateTime().addSecs(-3600),
        .hash = QString::number(size),
        .changedSinceSync = changed,
        .encoding = QStringLiteral("UTF-8"),
        .lineEnding = QStringLiteral("LF")};
}

// A page where one word changed, with an inserted line a little further down.
QWidget *compareText()
{
    // The comparison is written out by hand and not computed, so the counts, line numbers and
    // changed spans below must be kept in step with the texts.
    FileComparison comparison {.path = QStringLiteral("about/index.html"),
        .kind = FileComparison::Kind::text,
        .local = compareSide(QStringLiteral("/site/about/index.html"), 2400, true),
        .remote = compareSide(QStringLiteral("/tmp/about/index.html"), 2380, false)};
    // A line that exists on one side only gets 0 as its number on the other side, as the removed
    // and added lines below do.
    const auto line = [](DiffLine::Kind kind, const QString &text, int local, int remote,
                          QList<ChangedSpan> changed = {}) {
        return DiffLine {.kind = kind, .text = text, .localNumber = local, .remoteNumber = remote, .changed = changed};
    };
    using K = DiffLine::Kind;
    // Six context lines plus the removed one make 7 local lines, and the same six plus the added
    // one make 7 remote lines.
    DiffHunk first {.localStart = 4, .localCount = 7, .remoteStart = 4, .remoteCount = 7};
    // The span {17, 4} marks the changed word: four spaces, "<h1>" and "Meet the " take up
    // positions 0 to 16, so "team" and "crew" both start at 17 and are 4 long.
    first.lines = {line(K::context, QStringLiteral("<main>"), 4, 4),
        line(K::context, QStringLiteral("  <header class=\"hero\">"), 5, 5),
        line(K::context, QStringLiteral("    <img src=\"team.jpg\">"), 6, 6),
        line(K::removed, QStringLiteral("    <h1>Meet the team</h1>"), 7, 0, {{17, 4}}),
        line(K::added, QStringLiteral("    <h1>Meet the crew</h1>"), 0, 7, {{17, 4}}),
        line(K::context, QStringLiteral("  </header>"), 8, 8), line(K::context, QStringLiteral("  <section>"), 9, 9),
        line(K::context, QStringLiteral("    <p>Since 2012.</p>"), 10, 10)};
    // Both sides start at 20, because the first hunk replaced one line with one. The inserted line
    // makes 7 remote lines against 6 local ones, and from there on the remote numbers run one
    // ahead: local 23 is remote 24.
    DiffHunk second {.localStart = 20, .localCount = 6, .remoteStart = 20, .remoteCount = 7};
    second.lines = {line(K::context, QStringLiteral("  <footer>"), 20, 20),
        line(K::context, QStringLiteral("    <a href=\"/contact\">Contact</a>"), 21, 21),
        line(K::context, QStringLiteral("    <a href=\"/jobs\">Jobs</a>"), 22, 22),
        line(K::added, QStringLiteral("    <a href=\"/press\">Press</a>"), 0, 23),
        line(K::context, QStringLiteral("  </footer>"), 23, 24), line(K::context, QStringLiteral("</main>"), 24, 25),
        line(K::context, QStringLiteral("</body>"), 25, 26)};
    comparison.hunks = {first, second};
    return new CompareViewWidget(comparison, false);
}

// Two versions of a logo: a wider one on this computer.
QWidget *compareImage()
{
    // Static so that the folder outlives this function: the images are decoded later, from the
    // files in it. It is deleted with its content when the program ends.
    static QTemporaryDir folder;
    // Paints a white ellipse over the middle half of a coloured image. For 320 × 180 the margins
    // are 80 and 45, which leaves an ellipse of 160 × 90.
    const auto picture = [](const QString &name, QSize size, QColor color) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(Qt::white));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(
            QRectF(QPointF(0, 0), size)
                .adjusted(size.width() / 4.0, size.height() / 4.0, -size.width() / 4.0, -size.height() / 4.0));
        const QString file = folder.filePath(name);
        // Saved before compareSide() is called, since the size it is given is read from the file
        // on disk.
        image.save(file);
        return compareSide(file, QFileInfo(file).size(), true);
    };
    FileComparison comparison {.path = QStringLiteral("img/logo.png"),
        .kind = FileComparison::Kind::image,
        .local = picture(QStringLiteral("logo-local.png"), QSize(320, 180), QColor::fromRgba(0xFF3E87F8)),
        .remote = picture(QStringLiteral("logo-remote.png"), QSize(200, 200), QColor::fromRgba(0xFF27AE60))};
    // picture() marks both sides as changed, so the remote one is set back here to leave a change
    // on this computer only.
    comparison.remote.changedSinceSync = false;
    return new CompareViewWidget(comparison, true);
}

// The pictures are decoded off the window's thread: the photograph waits for them.
void waitForPictures(GalleryHost &host)
{
    // One timer covers all the images: the limit of 5000 ms is for the whole wait, not for each
    // image. When it runs out, the function returns with whatever has been loaded by then.
    QElapsedTimer waited;
    waited.start();
    // The results reach the widgets through the event loop, so the wait has to process events; a
    // plain sleep would never see isLoaded() turn true. Each round handles events for at most 50
    // ms before the time is checked again.
    for (ImageCompareWidget *images : host.findChildren<ImageCompareWidget *>())
        while (!images->isLoaded() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Both sides are marked as changed since the last sync, whereas in the text and image pieces only
// the local one is.
QWidget *compareBinary()
{
    FileComparison comparison {.path = QStringLiteral("fonts/brand.woff2"),
        .kind = FileComparison::Kind::binary,
        .local = compareSide(QStringLiteral("/site/fonts/brand.woff2"), 48213, true),
        .remote = compareSide(QStringLiteral("/tmp/fonts/brand.woff2"), 47950, true)};
    // Two days back instead of compareSide()'s one hour, so the two sides show different dates and
    // the remote one is the older.
    comparison.remote.modified = QDateTime::currentDateTime().addDays(-2);
    return new CompareViewWidget(comparison, true);
}

void showToasts(GalleryHost &host, const QList<std::pair<QString, ToastWidget::Kind>> &toasts)
{
    // Set before the first toast is shown, so that the new timings already apply to it.
    host.toastLayer()->setTimings(600000, 300);
    for (const auto &[message, kind] : toasts)
        host.toastLayer()->showToast(message, kind);
}
} // namespace

// There is no layout here: the toast layer gets its geometry once by hand, which is enough because
// the host's size is fixed. The size has to be set first, as rect() is read at the end. The stack
// becomes the layer's content, so toasts are drawn over the pages.
GalleryHost::GalleryHost(QWidget *piece, QWidget *parent)
    : QWidget(parent)
    , m_toasts(new ToastLayerWidget(nullptr, this))
    , m_root(new NavigationStackWidget(QString::fromLatin1(NavigatorIds::root), {}, QString()))
{
    setFixedSize(stageWidth, stageHeight);
    m_root->push(new GalleryPage(piece), QStringLiteral("/"), true);
    m_toasts->setContent(m_root);
    m_toasts->setGeometry(rect());
}

// Each service is registered only if none is there yet, so a second call changes nothing and a
// service put in earlier is kept. The toast and popup services are created at once, the navigation
// service and tooltip controller by factories when they are first needed.
void installGalleryServices()
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    if (!registry.isRegistered<ToastService>())
        registry.put<ToastService>(std::make_unique<WindowToastService>());
    if (!registry.isRegistered<PopupService>())
        registry.put<PopupService>(std::make_unique<WindowPopupService>());
    if (!registry.isRegistered<NavigationService>())
        registry.lazyPut<NavigationService>([] { return std::make_unique<WindowNavigationService>(); }, true);
    if (!registry.isRegistered<MyTooltipController>())
        registry.lazyPut<MyTooltipController>([] { return std::make_unique<MyTooltipController>(); }, true);
}

// Sends press and release straight to the widget, so neither the real pointer nor a widget lying
// on top matters. Both are handled before the function returns.
void galleryClick(QWidget *widget)
{
    // QRectF gives the true middle: for a widget of 40 × 20 it is (20, 10), where the integer
    // QRect::center() would give (19, 9).
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The last button argument is the state after the event, so a release reports no button as
    // held while still naming the left one as its cause.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Sends no leave event afterwards, so as far as this function goes the widget stays hovered and
// its tooltip can be captured. The centre also stands in for the position in the window, which is
// the second argument.
void galleryHover(QWidget *widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent enter(centre, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &enter);
}

// Holds functions and not widgets, so nothing is built until the caller runs the one it wants. An
// empty third value means that the piece is complete as built.
QList<GalleryPiece> galleryPieces()
{
    return {
        {QStringLiteral("colour-roles"), colorRoles, {}},
        {QStringLiteral("buttons"), buttons, {}},
        {QStringLiteral("checkbox-divider-inkwell"), checkboxes, {}},
        {QStringLiteral("icons-and-images"), icons, {}},
        {QStringLiteral("logo-loader-text"), logos, {}},
        {QStringLiteral("arrow-container"), arrowBoxes, {}},
        {QStringLiteral("dropdown-below"), [] { return dropdownAnchor(false); }, openDropdown},
        {QStringLiteral("dropdown-above"), [] { return dropdownAnchor(true); }, openDropdown},
        {QStringLiteral("tooltip"), tooltipPiece,
            [](GalleryHost &host) {
                if (auto *tooltip = host.findChild<MyTooltipWidget *>(QStringLiteral("tooltip")))
                    galleryHover(tooltip);
            }},
        {QStringLiteral("compare-text"), compareText, {}},
        {QStringLiteral("compare-image"), compareImage, waitForPictures},
        {QStringLiteral("compare-binary"), compareBinary, {}},
        {QStringLiteral("confirm-remove"), emptyPiece,
            [](GalleryHost &) { Registry::find<PopupService>()->confirm(removeModel()); }},
        {QStringLiteral("confirm-limit"), emptyPiece,
            [](GalleryHost &) { Registry::find<PopupService>()->confirm(limitModel()); }},
        {QStringLiteral("popup-with-header"), emptyPiece,
            [](GalleryHost &) {
                auto *body = new TextLabelWidget(
                    QStringLiteral("The body of a dialog with a header: settings, about, bulk download."),
                    TextStyle().smallSize().regularWeight().withLineHeight(1.4));
                body->setWordWrap(true);
                body->setContentsMargins(29, 20, 29, 29);
                // The close action goes through the navigation service, the only piece here to do
                // so directly, and looks it up at the click and not when the dialog is built.
                auto *dialog = new PopupWithHeaderWidget(
                    QStringLiteral("Settings"), [] { Registry::find<NavigationService>()->backFromPopup(); }, body);
                dialog->setFixedWidth(360);
                Registry::find<PopupService>()->show(dialog);
            }},
        {QStringLiteral("toast-success"), emptyPiece,
            [](GalleryHost &host) {
                showToasts(host, {{QStringLiteral("Changes uploaded successfully!"), ToastWidget::Kind::success}});
            }},
        {QStringLiteral("toast-error"), emptyPiece,
            [](GalleryHost &host) {
                showToasts(host, {{QStringLiteral("Only ZIP files are allowed"), ToastWidget::Kind::error}});
            }},
        {QStringLiteral("toast-generic-error"), emptyPiece,
            [](GalleryHost &host) {
                // The generic error is given an empty message: its kind alone tells the toast
                // layer what to show.
                showToasts(host, {{QString(), ToastWidget::Kind::genericError}});
            }},
        {QStringLiteral("toasts-stacked"), emptyPiece,
            [](GalleryHost &host) {
                // Three toasts of different kinds are raised in a row without waiting, so they are
                // on screen together and show how the layer stacks them.
                showToasts(host,
                    {{QStringLiteral("Site downloaded successfully!"), ToastWidget::Kind::success},
                        {QStringLiteral("Local folder not found"), ToastWidget::Kind::error},
                        {QString(), ToastWidget::Kind::genericError}});
            }},
    };
}
