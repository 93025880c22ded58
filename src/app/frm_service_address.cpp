/*
 * Builds the dialog shown when the service could not be reached: a plain-text explanation naming
 * the address that was tried, a ServiceAddressBox to correct it, and OK and cancel buttons. OK
 * runs Accept as a detached coroutine, which waits on the box's Commit and closes the dialog as
 * accepted only when that reports true. Cancel and the title bar's close button reject the dialog
 * without touching the address.
 */
#include "app/frm_service_address.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/service_address_box.h"
#include "app/skin.h"
#include "app/text_box.h"

namespace fav {

frmServiceAddress::frmServiceAddress(AppContext& context, QWidget* parent)
    : SkinnedDialog(Ko("서비스 주소"), QSize(460, 260), parent) {
    setObjectName(QStringLiteral("frmServiceAddress"));
    ImageButton* imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgClose->setObjectName(QStringLiteral("imgClose"));

    auto* explanation =
        new QLabel(Ko("즐겨찾기 서비스(%1)에 연결할 수 없습니다. 주소가 맞는지 확인하고, 다른 "
                      "주소라면 고쳐 적어 주세요. 적은 주소는 바로 연결해 봅니다.")
                       .arg(QString::fromStdString(context.service.BaseUrl())),
                   this);
    explanation->setObjectName(QStringLiteral("lblExplanation"));
    // Plain text keeps the inserted address from being read as markup.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    box_ = new ServiceAddressBox(context, ServiceAddressBox::Takes::Now, this);

    imgOK_ = new ImageButton(CaptionButtonPictures(Ko("확인"), 96, 32, ButtonStyle::Primary), this);
    imgCancel_ = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK_->setObjectName(QStringLiteral("imgOK"));
    imgCancel_->setObjectName(QStringLiteral("imgCancel"));
    imgOK_->setAccessibleName(Ko("확인"));
    imgCancel_->setAccessibleName(Ko("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgOK_);
    buttons->addWidget(imgCancel_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, skin::kHeaderHeight + 14, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(explanation);
    layout->addWidget(box_);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(imgOK_, &ImageButton::clicked, this, &frmServiceAddress::imgOK_Click);
    connect(imgCancel_, &ImageButton::clicked, this, &frmServiceAddress::reject);
    connect(imgClose, &ImageButton::clicked, this, &frmServiceAddress::reject);
    box_->AddressBox()->setFocus();
}

// This reads the box's current address, which the caller asks for after acceptance.
std::string frmServiceAddress::ChosenAddress() const {
    return box_->Address();
}

void frmServiceAddress::imgOK_Click() {
    Detach(Accept());
}

Task<void> frmServiceAddress::Accept() {
    Task<bool> committing = box_->Commit();
    // When Commit answers false the dialog stays open, so the user can correct the address and
    // press OK again.
    if (co_await committing)
        done(QDialog::Accepted);
}

}  // namespace fav
