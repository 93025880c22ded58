#pragma once

// The tests that run the client against favorite-server: a user registered
// and logged in as the forms do, the service as the test itself talks to it,
// and a category's stored structure read back fresh from favorite_list.

#include <QStringList>
#include <cstdint>
#include <map>
#include <string>

#include "app_core/login_rules.h"
#include "main/favorites_tree_view.h"
#include "model/favorite_list.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"

namespace fav::testing {

// Registers and logs in, then sets the session as a successful login leaves it.
inline bool RegisterAndLogIn(const std::string& baseUrl, const std::string& typedId) {
    const std::string id = NormalizeUserId(typedId);
    const std::string password = "비밀 번호 1234";
    if (HttpGet(BuildAddUserUrl(baseUrl, id, password)) != "OK")
        return false;
    if (HttpGet(BuildLoginCheckUrl(baseUrl, id, password)) != "OK")
        return false;
    Session().CurrentUserId = id;
    Session().SessionCipherKey = DeriveSessionKey(id);
    Session().IsLoggedIn = true;
    return true;
}

inline std::int32_t StoreFolder(const ServiceClient& service, std::int32_t category,
                                std::int32_t parent, const char* name) {
    std::string stored = name;
    return AddFolderNamed(service, category, parent, stored);
}

inline std::int32_t StoreSite(const ServiceClient& service, std::int32_t category,
                              std::int32_t parent, const char* name, const char* url,
                              const char* keyword = "", const char* loginId = "",
                              const char* loginPwd = "") {
    return AddSite(service, category, parent,
                   SiteCipherTexts{EncryptText(name), EncryptText(url), EncryptText(keyword),
                                   EncryptText(loginId), EncryptText(loginPwd)});
}

// One line per node in list order, "key<parentKey text", and for a site its
// address and login as the server keeps them.
inline QStringList StoredLines(const ServiceClient& service, std::int32_t category) {
    const FavoriteList list =
        ParseFavoriteList(service.Call(Op::FavoriteList, {std::to_string(category)}), false);
    QStringList lines;
    for (const TreeNode& node : list.tree.nodes()) {
        QString line = QString::fromStdString(node.key + '<' + node.parentKey + ' ' + node.text);
        if (list.sites) {
            if (const auto site = list.sites->item(node.key))
                line += QString::fromStdString(" | " + site->url + " | " + site->keyword + " | " +
                                               site->loginid + '/' + site->loginpwd);
        }
        lines << line;
    }
    return lines;
}

// The same lines from a tree on screen, with the sites' texts from `sites`.
inline void AppendShownLines(FavoriteNode item, const SiteInfos* sites, QStringList& lines) {
    const std::string key = FavoritesTreeView::KeyOf(item).toStdString();
    QString line = FavoritesTreeView::KeyOf(item) + '<' + FavoritesTreeView::KeyOf(item->parent()) +
                   ' ' + item->text(0);
    if (sites != nullptr) {
        if (const auto site = sites->item(key))
            line += QString::fromStdString(" | " + site->url + " | " + site->keyword + " | " +
                                           site->loginid + '/' + site->loginpwd);
    }
    lines << line;
    for (int i = 0; i < item->childCount(); ++i)
        AppendShownLines(item->child(i), sites, lines);
}

inline QStringList ShownLines(const FavoritesTreeView& tree, const SiteInfos* sites) {
    QStringList lines;
    if (const FavoriteNode root = tree.RootNode())
        AppendShownLines(root, sites, lines);
    return lines;
}

// Each line with its keys replaced by the path of names, so two copies of a
// structure compare equal whatever indexes the server gave them.
inline QStringList Paths(const QStringList& lines) {
    std::map<QString, QString> pathOf;
    QStringList paths;
    for (const QString& line : lines) {
        const qsizetype less = line.indexOf('<');
        const qsizetype blank = line.indexOf(' ', less);
        const QString key = line.left(less);
        const QString parent = line.mid(less + 1, blank - less - 1);
        QString rest = line.mid(blank + 1);
        const qsizetype bar = rest.indexOf(QStringLiteral(" | "));
        const QString name = bar < 0 ? rest : rest.left(bar);
        const QString path = parent.isEmpty() ? name : pathOf[parent] + '/' + name;
        pathOf[key] = path;
        paths << (bar < 0 ? path : path + rest.mid(bar));
    }
    return paths;
}

}  // namespace fav::testing
