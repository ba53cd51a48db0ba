/*
 * Builds a column for each side, with caption, picture and info line, and fills in the pictures
 * afterwards. The constructor writes both info texts at once and counts a pending decode for a
 * side that exists. decode() then reads the image in the background and passes it to
 * showPicture(), which puts it in its pane and emits loaded() when the count reaches zero. Until a
 * picture arrives, or when it cannot be read, the pane shows the info text instead. With both
 * sides deleted nothing is pending, so isLoaded() is true from the start and loaded() is not
 * emitted.
 */
#include "ui/screens/sites/compare/image-compare.widget.h"

#include "core/formats/format-bytes.h"
#include "core/threads/background-work.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/current-theme.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Larger pictures are decoded scaled down: the view never shows them bigger, and a huge image
// would cost memory and time for nothing.
constexpr int kLargestSide = 1600;

// One picture, scaled to fit and centred on a quiet background.
class PicturePane : public QWidget {
public:
    explicit PicturePane(QString missing)
        : m_missing(std::move(missing))
    {
        setMinimumSize(80, 80);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        CurrentTheme::follow(this, [this] { update(); });
    }
    void setPicture(QImage picture)
    {
        m_picture = std::move(picture);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), colors.diffGutter);
        // Null covers both a picture still being decoded and one that could not be read.
        if (m_picture.isNull()) {
            painter.setPen(colors.text);
            painter.setFont(TextStyle().extraSmallText().font());
            painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_missing);
            return;
        }
        const QRect area = rect().adjusted(6, 6, -6, -6);
        QSize size = m_picture.size();
        // Pictures are shrunk but not enlarged: in a 300 × 300 area, 600 × 300 becomes 300 × 150,
        // while 100 × 50 keeps its size.
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(area.center());
        painter.drawImage(target, m_picture);
    }

private:
    QString m_missing;
    QImage m_picture;
};

// The parameters are taken by value because the coroutine goes on after the call that started it
// has returned. The show callback is made inside the class, which lets this free function reach
// the private showPicture().
QCoro::Task<void> decode(QPointer<ImageCompareWidget> view, int side, QString file,
    std::function<void(ImageCompareWidget *, int, QImage)> show)
{
    // The work captures a copy of the path and touches no widget, since widgets belong to the GUI
    // thread.
    auto reading = runInBackground([file] {
        QImageReader reader(file);
        // Applies the orientation stored in the picture's metadata, so a photo taken sideways
        // comes out upright.
        reader.setAutoTransform(true);
        // The target size has to be set before read(): 4000 × 3000 is then decoded as 1600 × 1200.
        // A format that cannot tell its size beforehand gives an invalid one and is decoded in
        // full.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
            reader.setScaledSize(size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
        return reader.read();
    });
    QImage picture = co_await std::move(reading);
    if (view)
        show(view.data(), side, std::move(picture));
}

} // namespace

QString ImageCompareWidget::infoText(const CompareSide &side, bool isLocal)
{
    if (!side.exists)
        return isLocal ? QStringLiteral("Deleted locally") : QStringLiteral("Deleted on the service");
    const QSize pixels = QImageReader(side.file).size();
    const QString bytes = formatBytes(double(side.size));
    if (!pixels.isValid())
        return QStringLiteral("Not a readable picture · ") + bytes;
    return QStringLiteral("%1 × %2 px · %3").arg(pixels.width()).arg(pixels.height()).arg(bytes);
}

ImageCompareWidget::ImageCompareWidget(CompareSide local, CompareSide remote, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QList<CompareSide> sides {local, remote};
    for (int side = 0; side < 2; ++side) {
        const bool isLocal = side == 0;
        const CompareSide &shown = sides.at(side);
        auto *caption = new TextLabelWidget(isLocal ? QStringLiteral("This computer") : QStringLiteral("The service"),
            TextStyle().extraSmallText().mediumWeight().buttonTextColor());
        const QString about = infoText(shown, isLocal);
        auto *pane = new PicturePane(about);
        auto *info = new TextLabelWidget(about, TextStyle().extraSmallText().regularWeight());
        info->setObjectName(isLocal ? QStringLiteral("localInfo") : QStringLiteral("remoteInfo"));
        info->setWordWrap(true);
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(caption);
        column->addWidget(pane, 1);
        column->addWidget(info);
        row->addLayout(column, 1);
        // Index 0 is the local side and 1 the remote one; localInfo(), remoteInfo() and
        // showPicture() rely on this order.
        m_panes << pane;
        m_infos << info;
        if (shown.exists) {
            // Counted before the decode starts, because showPicture() takes one off for each
            // result.
            ++m_pending;
            // Started, not awaited: the picture shows when it is decoded, if the view is still there.
            auto decoding = decode(this, side, shown.file,
                [](ImageCompareWidget *view, int at, QImage picture) { view->showPicture(at, std::move(picture)); });
            Q_UNUSED(decoding);
        }
    }
}

QString ImageCompareWidget::localInfo() const
{
    return m_infos.at(0)->text();
}

QString ImageCompareWidget::remoteInfo() const
{
    return m_infos.at(1)->text();
}

// Also runs with a null picture when reading failed, so an unreadable file still counts as
// finished. The cast holds because the constructor puts nothing but PicturePane objects into
// m_panes.
void ImageCompareWidget::showPicture(int side, QImage picture)
{
    static_cast<PicturePane *>(m_panes.at(side))->setPicture(std::move(picture));
    if (--m_pending == 0)
        Q_EMIT loaded();
}
