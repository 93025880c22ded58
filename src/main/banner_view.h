#pragma once

#include <QTextBrowser>

namespace fav {

// Banner: shows the service's banner page as rich text. It runs no script
// (the widget has no script engine) and loads nothing by itself; a link
// opens in the desktop's browser.
class BannerView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit BannerView(QWidget* parent = nullptr);

    // An empty or failed answer leaves the banner blank instead of showing a
    // transport word such as "ERROR".
    void ShowPage(const QString& html);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace fav
