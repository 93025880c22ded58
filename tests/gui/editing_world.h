#pragma once

// A main window over a scripted service for the tree-editing tests: one
// category (3) whose list the script serves, every request after the load
// written down as "script values…" with cipher texts shown as {plain}, and
// answers chosen per operation.

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui_test_support.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "scripted_service.h"
#include "sealed_text.h"
#include "service/cipher.h"

namespace fav::testing {

// "{업무}" becomes the cipher text of "업무" under the session's key.
inline std::string Sealed(const QString& answerTemplate) {
    const std::string text = answerTemplate.toStdString();
    return fav::testing::Sealed(std::string_view(text));
}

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
        world.context.service = ScriptedServiceClient(
            [this](const ServiceRequest& request) { return Answer(request); });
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
            requests.clear();
        }
        return *main_;
    }
    FavoritesTreeView& Tree() { return *Main().Favorites()->tvList(); }
    QTreeWidgetItem* Node(const QString& key) { return Tree().Node(key); }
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
        return QTest::qWaitFor([this] { return Tree().LabelEditKey().isEmpty(); });
    }

    GuiWorld world;
    QString favorites = QString::fromUtf8(kEditingCategory);
    // Answers by operation; an operation not listed answers "OK".
    std::map<Op, std::string> answers;
    // The free-name search's answers in turn; "NO EXIST" when they run out.
    std::vector<std::string> existAnswers;
    // Called on each request before it is answered (may change `favorites`).
    std::function<void(const ServiceRequest&)> onRequest;
    QStringList requests;
    bool loaded = false;

private:
    std::string Answer(const ServiceRequest& request) {
        if (onRequest)
            onRequest(request);
        switch (request.op) {
            case Op::GetCategoryList:
                return Sealed(QString::fromUtf8("OK\n1\n3,{즐겨찾기}"));
            case Op::FavoriteList:
                requests << QStringLiteral("favorite_list ") +
                                QString::fromStdString(request.values.at(0));
                return Sealed(favorites);
            default:
                break;
        }
        QString line = QString::fromUtf8(Describe(request.op).script);
        for (const std::string& value : request.values) {
            const bool cipher = request.op == Op::FavoriteRename ||
                                request.op == Op::FavoriteCheckExist ||
                                request.op == Op::FavoriteFolderAdd;
            const bool number =
                !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
            line += ' ';
            line += cipher && !number ? '{' + QString::fromStdString(DecryptText(value)) + '}'
                                      : QString::fromStdString(value);
        }
        requests << line;
        if (request.op == Op::FavoriteCheckExist) {
            if (existAnswers.empty())
                return "NO EXIST";
            const std::string answer = existAnswers.front();
            existAnswers.erase(existAnswers.begin());
            return answer;
        }
        const auto found = answers.find(request.op);
        return found == answers.end() ? std::string("OK") : found->second;
    }

    std::unique_ptr<frmMain> main_;
};

}  // namespace fav::testing
