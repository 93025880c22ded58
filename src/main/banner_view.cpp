#include "main/banner_view.h"

#include "service/operations.h"

namespace fav {

BannerView::BannerView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("Banner");
    setOpenExternalLinks(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
}

void BannerView::ShowPage(const QString& html) {
    if (html.isEmpty() ||
        html == QLatin1String(kAnswerError.data(), static_cast<qsizetype>(kAnswerError.size()))) {
        clear();
        return;
    }
    setHtml(html);
}

QVariant BannerView::loadResource(int, const QUrl&) {
    // Nothing the page names is fetched: no tracking images, no files.
    return {};
}

}  // namespace fav
