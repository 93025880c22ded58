/*
 * Copies a site's login id or password to the system clipboard. CopySiteLogin looks the site up
 * from the tree node, shows a message when the requested part is empty, and opens a sealed
 * password through OpenSitePassword before copying. PutOnClipboard marks a password as secret for
 * clipboard managers and, after the given time, clears the clipboard only if it still holds that
 * same text, compared by SHA-256 fingerprint.
 */
#include "main/login_copy.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/site_protection.h"
#include "main/favorites_tree_view.h"
#include "model/site_list.h"
#include "service/secret_text.h"
#include "vault/site_seal.h"

namespace fav {
namespace {

// SHA-256 of the text's UTF-8 bytes, so equal texts give equal fingerprints.
QByteArray Fingerprint(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

void PutOnClipboard(const QString& text, bool secret, std::chrono::milliseconds clearAfter) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) {
        // Clipboard managers of KDE and others leave a text so marked out of
        // their history.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    // Qt's clipboard takes ownership of the mime data, so it is not deleted here.
    clipboard->setMimeData(data);
    if (!secret)
        return;
    // Only a fingerprint waits, not the password itself; a text the user
    // copied since is theirs and stays.
    QTimer::singleShot(clearAfter, clipboard, [clipboard, fingerprint = Fingerprint(text)] {
        // If anything else was copied since, the fingerprints differ and the clipboard is left
        // alone; the clipboard as the timer's context drops the check if the clipboard goes first.
        if (Fingerprint(clipboard->text()) == fingerprint)
            clipboard->clear();
    });
}

}  // namespace

Task<void> CopySiteLogin(QWidget* window, AppContext& context, FavoriteNode node, LoginPart part,
                         std::chrono::milliseconds clearAfter) {
    // The QPointer turns null if the window is destroyed while the password prompt is awaited; it
    // is checked after the await.
    const QPointer<QWidget> owner(window);
    const auto& sites = SiteList();
    const std::shared_ptr<siteinfo> site =
        sites && node ? sites->item(FavoritesTreeView::KeyOf(node).toStdString()) : nullptr;
    if (!site)
        co_return;  // a folder or the root: nothing to copy
    if (part == LoginPart::Id) {
        if (site->loginid.empty()) {
            context.prompts->ShowMessage(window, Ko("이 사이트에는 로그인 아이디가 없습니다."),
                                         MessageIcon::Information);
            co_return;
        }
        // An id is copied unmarked and never cleared; clearAfter plays no part on this path.
        PutOnClipboard(QString::fromStdString(site->loginid), false, clearAfter);
        co_return;
    }
    if (site->loginpwd.empty()) {
        context.prompts->ShowMessage(window, Ko("이 사이트에는 비밀번호가 없습니다."),
                                     MessageIcon::Information);
        co_return;
    }
    std::string plain;
    // A sealed password must be opened first; an unsealed one is stored as is.
    if (IsSealed(site->loginpwd)) {
        Task<std::optional<OpenedPassword>> opening =
            OpenSitePassword(window, context, site->loginpwd, site->url);
        std::optional<OpenedPassword> opened = co_await opening;
        if (!opened || owner.isNull())
            co_return;  // left closed: OpenSitePassword has said why
        plain = std::move(opened->plain);
    } else {
        plain = site->loginpwd;
    }
    PutOnClipboard(QString::fromStdString(plain), true, clearAfter);
    // QString::fromStdString made its own copy, so plain can go to WipeText right after.
    WipeText(plain);
}

}  // namespace fav
