/*
 * Keeps the site editor's knowledge of the service's copy of the site being edited and tells the
 * user when another PC changed it. Begin records the revision, folder and shown texts. Follow
 * merges a newer service record with those texts and the user's typing through MergeSiteEdit,
 * rebases onto that record and writes the notice. Follow and Gone do nothing before Begin or after
 * Reset.
 */
#include "main/site_editor_elsewhere.h"

#include <QLabel>
#include <string>
#include <vector>

#include "model/site_info.h"

namespace fav {
namespace {

QString Ko(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Joined(const std::vector<std::string>& labels) {
    QStringList names;
    for (const std::string& label : labels)
        names << QString::fromStdString(label);
    return names.join(QStringLiteral(", "));
}

SiteEditTexts TextsOf(const siteinfo& site) {
    return {site.sitename, site.url, site.keyword, site.loginid, site.loginpwd};
}

}  // namespace

// The label's parent frees it. Plain text keeps texts from the service from being read as markup.
SiteEditorElsewhere::SiteEditorElsewhere(QWidget* parent) : notice_(new QLabel(parent)) {
    notice_->setObjectName(QStringLiteral("lblElsewhere"));
    notice_->setAccessibleName(Ko("다른 PC의 변경"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->hide();
}

void SiteEditorElsewhere::Begin(const siteinfo& site, const SiteEditTexts& shown) {
    active_ = true;
    // A revision of 0 or less counts as none. Follow then goes on only after a refused save.
    base_ = site.revision > 0 ? std::optional(site.revision) : std::nullopt;
    folder_ = site.folder_idx;
    seen_ = shown;
    notice_->hide();
}

void SiteEditorElsewhere::Reset() {
    active_ = false;
    base_.reset();
    notice_->hide();
}

void SiteEditorElsewhere::Gone() {
    if (!active_)
        return;
    // The typed texts stay in the editor; only the notice changes.
    notice_->setText(
        Ko("다른 PC에서 이 사이트를 삭제했습니다. 입력한 내용은 그대로 두었으니 "
           "필요하면 취소한 뒤 새 사이트로 추가해 주세요."));
    notice_->show();
}

std::optional<SiteEditTexts> SiteEditorElsewhere::Follow(const siteinfo* current,
                                                         const SiteEditTexts& typed, bool refused) {
    if (!active_)
        return std::nullopt;
    if (current == nullptr) {
        Gone();
        return std::nullopt;
    }
    // Not newer than the base: nothing happened elsewhere (an older service
    // tells no revision at all, and then this is never known).
    if (!refused && (!base_ || current->revision <= *base_))
        return std::nullopt;
    const SiteEditTexts now = TextsOf(*current);
    // Given the texts the edit began with, the user's and the service's; its label lists feed the
    // notice, and its texts go back to the caller.
    const SiteEditMerge merge = MergeSiteEdit(seen_, typed, now);
    // Based from now on on what the service holds: a save writes the user's
    // texts over it knowingly, and the texts the user left alone are the
    // service's, not the stale ones.
    if (current->revision > 0)
        base_ = current->revision;
    folder_ = current->folder_idx;
    // The next Follow compares against this record, not the one the edit began with.
    seen_ = now;
    QString text = Ko("다른 PC에서 먼저 바뀌었습니다.");
    if (!merge.takenOver.empty())
        text += Ko(" 다른 PC가 바꾼 %1은(는) 지금 저장된 내용으로 바꿔 두었습니다.")
                    .arg(Joined(merge.takenOver));
    if (!merge.bothChanged.empty()) {
        text += Ko(" %1은(는) 입력한 내용을 그대로 두었습니다. 지금 저장된 내용:")
                    .arg(Joined(merge.bothChanged));
        // Only these four fields are listed with their value, in this order, and only where the
        // label equals one in bothChanged. The password, the fifth text, is never written into the
        // notice.
        const std::vector<std::pair<std::string, const std::string*>> fields{
            {"설명", &now.name},
            {"주소", &now.url},
            {"키워드", &now.keyword},
            {"아이디", &now.loginId},
        };
        for (const auto& [label, value] : fields) {
            for (const std::string& both : merge.bothChanged) {
                if (both == label)
                    text += QStringLiteral("\n") + QString::fromStdString(label) +
                            QStringLiteral(": ") + QString::fromStdString(*value);
            }
        }
    }
    text += Ko("\n확인을 누르면 지금 보이는 내용으로 저장합니다.");
    notice_->setText(text);
    notice_->show();
    // nullopt from the earlier returns means the editor's texts stay as they are.
    return merge.texts;
}

}  // namespace fav
