#pragma once

// A main window over a scripted service for the tree-editing tests: one
// category (3) whose list the service serves, every request after the load
// written down, and answers chosen per operation.

#include <QLineEdit>
#include <QTest>
#include <memory>

#include "gui_test_support.h"
#include "list_service.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "service/cipher.h"

namespace fav::testing {

// Folder 10 "업무" (open) holds site 11 and folder 12 "회의" (closed) with
// site 13; folder 15, also "업무", holds the empty folder 16; site 14 has a
// login.
inline const char* const kEditingCategory =
    "START\n"
    "FOLDER,10,0,{업무},Y\n"
    "SITE,11,10,{메일},{mail.example.com},,,\n"
    "FOLDER,12,10,{회의},N\n"
    "SITE,13,12,{회의록},{docs.example.com},,,\n"
    "FOLDER,15,0,{업무},Y\n"
    "FOLDER,16,15,{빈 폴더},Y\n"
    "SITE,14,0,{네이버},{http://www.naver.com},,{hong},{비밀}\n"
    "END";

inline const QStringList kEditingTree{
    QString::fromUtf8("root< 즐겨찾기 3+"),      QString::fromUtf8("fld10<root 업무 3+"),
    QString::fromUtf8("site11<fld10 메일 1-"),   QString::fromUtf8("fld12<fld10 회의 4-"),
    QString::fromUtf8("site13<fld12 회의록 1-"), QString::fromUtf8("fld15<root 업무 3+"),
    QString::fromUtf8("fld16<fld15 빈 폴더 3+"), QString::fromUtf8("site14<root 네이버 2-"),
};

class EditingWorld final {
public:
    EditingWorld() {
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
        SiteList().reset();
        service.categories = QString::fromUtf8("OK\n1\n3,{즐겨찾기}");
        service.favorites["3"] = QString::fromUtf8(kEditingCategory);
        world.context.service = service.Client();
    }
    ~EditingWorld() {
        main_.reset();
        SiteList().reset();
    }

    // The window, shown, with its lists loaded and the log emptied.
    frmMain& Main() {
        if (!main_) {
            main_ = std::make_unique<frmMain>(world.context);
            main_->show();
            loaded = QTest::qWaitForWindowExposed(main_.get());
            loaded = loaded && QTest::qWaitFor([this] { return main_->ListsLoaded(); });
            service.requests.clear();
        }
        return *main_;
    }
    // Deletes the window, as the session does after its real unload.
    void CloseMain() { main_.reset(); }
    FavoritesTreeView& Tree() { return *Main().Favorites()->tvList(); }
    FavoriteNode Node(const QString& key) { return Tree().Node(key); }
    void Select(const QString& key) { Main().ItemClick(Node(key)); }
    // The open label editor, or null.
    QLineEdit* LabelEditor() { return Tree().viewport()->findChild<QLineEdit*>(); }

    // Types into the open label and confirms it with Enter; true once the
    // editor has closed.
    bool TypeLabel(const QString& text) {
        QLineEdit* editor = LabelEditor();
        if (editor == nullptr)
            return false;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        return QTest::qWaitFor([this] { return Tree().LabelEditKey().isEmpty(); }) &&
               RequestsSettle(&Main());
    }

    GuiWorld world;
    ListService service;
    bool loaded = false;

private:
    std::unique_ptr<frmMain> main_;
};

}  // namespace fav::testing
