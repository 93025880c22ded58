#include "main/banner_view.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "app_core/banner_markup.h"
#include "service/operations.h"

namespace fav {
namespace {

// The picture a data: address holds ("data:image/png;base64,..."), or a
// null image for anything else: another media type, a payload that is too
// large or no picture, a picture too large to show.
QImage DataPicture(const QUrl& name) {
    // The address's own text: a data: payload must not be decoded twice.
    const QByteArray text = name.toEncoded();
    const qsizetype comma = text.indexOf(',');
    if (comma < 0 || text.size() - comma - 1 > BannerView::kMaxPictureBytes * 4 / 3 + 4)
        return {};
    const QByteArray header = text.left(comma).toLower();  // "data:image/png;base64"
    if (!header.startsWith("data:image/"))
        return {};
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
    const QByteArray bytes = header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
    if (bytes.isEmpty() || bytes.size() > BannerView::kMaxPictureBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The size is read from the picture's header before any pixel is: a
    // small file may claim an enormous picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > BannerView::kMaxPictureSide ||
        size.height() > BannerView::kMaxPictureSide)
        return {};
    return reader.read();
}

}  // namespace

BannerView::BannerView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("Banner");
    // Links go to the window, which opens web addresses only; the widget
    // itself neither follows a link nor hands one to the desktop.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { emit LinkRequested(link.toString()); });
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
}

void BannerView::ShowPage(const QString& html) {
    if (html.isEmpty() || html.size() > kMaxPageCharacters ||
        html == QLatin1String(kAnswerError.data(), static_cast<qsizetype>(kAnswerError.size()))) {
        clear();
        return;
    }
    // Judged before Qt's parser sees the page: a deep enough page freezes
    // it, or overflows the stack in its layout.
    if (!BannerMarkupWithinLimits(html.toStdString())) {
        qWarning("favorite: the banner page nests too deep or holds too many tables; not shown");
        clear();
        return;
    }
    setHtml(html);
}

QImage BannerView::RefusedPicture() {
    QImage picture(1, 1, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    return picture;
}

QVariant BannerView::loadResource(int type, const QUrl& name) {
    // Every answer here is a value, never an empty QVariant, and a picture is
    // never a null image: for either the document would read a local file of
    // that name itself (a file in the home folder, /dev/zero, a FIFO that
    // never ends).
    if (type == QTextDocument::ImageResource) {
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
            const QImage picture = DataPicture(name);
            if (!picture.isNull())
                return picture;
        }
        return RefusedPicture();
    }
    return QByteArray();
}

}  // namespace fav
