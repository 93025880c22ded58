#pragma once

#include <string>

#include "app/request_task.h"
#include "app/skinned_dialog.h"

class QLabel;

namespace fav {

struct AppContext;
class ImageButton;
class ServiceAddressBox;

// Asked before the login when the service could not be reached at the start:
// which address was tried, and a box to correct it, tried as it is typed.
// OK stores a changed address (service.ini) for this start and the next
// ones; the caller then uses ChosenAddress(). Cancel goes on to the login
// form with the address as it was.
class frmServiceAddress final : public SkinnedDialog {
    Q_OBJECT

public:
    explicit frmServiceAddress(AppContext& context, QWidget* parent = nullptr);

    // The address the user confirmed, ending in "/".
    std::string ChosenAddress() const;

private:
    void imgOK_Click();
    Task<void> Accept();

    ServiceAddressBox* box_ = nullptr;
    ImageButton* imgOK_ = nullptr;
    ImageButton* imgCancel_ = nullptr;
};

}  // namespace fav
