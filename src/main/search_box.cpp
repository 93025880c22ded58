/*
 * Builds the search row: a text box capped at kSearchMaxLength characters beside the search
 * button. Enter in the box and a click on the button both reach imgSearch_Click, which emits
 * SearchRequested with the box's current text.
 */
#include "main/search_box.h"

#include <QHBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/skin.h"
#include "app/text_box.h"

namespace fav {
namespace {

constexpr int kSearchMaxLength = 100;

}  // namespace

SearchBox::SearchBox(QWidget* parent)
    : QWidget(parent),
      txtSearch_(MakeFormTextBox(this, kSearchMaxLength)),
      imgSearch_(new ImageButton(CaptionButtonPictures(Ko("검색"), 44, 24), this)) {
    setObjectName(QStringLiteral("SearchBox"));
    setAccessibleName(Ko("사이트 검색"));
    txtSearch_->setObjectName(QStringLiteral("txtSearch"));
    txtSearch_->setAccessibleName(Ko("검색"));
    txtSearch_->setPlaceholderText(Ko("사이트 이름, 주소, 키워드"));
    imgSearch_->setObjectName(QStringLiteral("imgSearch"));
    imgSearch_->setAccessibleName(Ko("검색 창 열기"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Stretch 1 gives the box all spare width; the button takes none.
    layout->addWidget(txtSearch_, 1);
    layout->addWidget(imgSearch_);

    // Both routes share one slot, so searching by key and by click cannot behave differently.
    connect(txtSearch_, &TextBox::EnterPress, this, &SearchBox::imgSearch_Click);
    connect(imgSearch_, &ImageButton::clicked, this, &SearchBox::imgSearch_Click);
}

void SearchBox::imgSearch_Click() {
    emit SearchRequested(txtSearch_->Text());
}

}  // namespace fav
