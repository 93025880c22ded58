#pragma once

#include <QImage>
#include <QTextBrowser>

namespace fav {

// Banner: shows the service's banner page as rich text. It runs no script
// (the widget has no script engine), reads no file and fetches nothing: its
// only pictures are the page's own data: images of a bounded size. A click
// on a link is handed on (LinkRequested) for the window to open, or refuse.
class BannerView final : public QTextBrowser {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BannerView)
public:
    // A larger page is not shown: a banner is a few lines of text.
    static constexpr qsizetype kMaxPageCharacters = 256 * 1024;
    // The encoded bytes of one data: picture, and its size on screen.
    static constexpr qsizetype kMaxPictureBytes = 512 * 1024;
    static constexpr int kMaxPictureSide = 2048;

    explicit BannerView(QWidget* parent = nullptr);

    // What stands in for a picture the banner does not show: one
    // transparent pixel.
    static QImage RefusedPicture();

    // An empty or failed answer leaves the banner blank instead of showing a
    // transport word such as "ERROR"; so does a page nested deeper or
    // holding more tables than BannerMarkupLimits allows.
    void ShowPage(const QString& html);

signals:
    // The address of a link the user clicked, as the page wrote it.
    void LinkRequested(const QString& address);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace fav
