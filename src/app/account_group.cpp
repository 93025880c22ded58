/*
 * Builds the settings window's account group from three image buttons, each opening its own dialog
 * over the window. It also tells whether a service session runs, which decides whether the group
 * is enabled.
 */
#include "app/account_group.h"

#include <QGroupBox>
#include <QHBoxLayout>

#include "app/account_removal_dialog.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/password_change_dialog.h"
#include "app/session_list_dialog.h"
#include "app/skin.h"
#include "app/window_helpers.h"
#include "service/session_state.h"

namespace fav {
namespace {

ImageButton* AccountButton(QGroupBox* group, const char* objectName, const char* caption,
                           const char* accessibleName, int width) {
    // The buttons share a height of 28; only the width changes with the caption.
    auto* button = new ImageButton(CaptionButtonPictures(Ko(caption), width, 28), group);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(Ko(accessibleName));
    return button;
}

}  // namespace

// When no main window is given, only the login counts. Otherwise the window must also have no
// child named OfflineBanner.
bool ServiceSessionRuns(const QWidget* mainWindow) {
    // The read-only view's banner is the main window's sign of it.
    return Session().IsLoggedIn &&
           (mainWindow == nullptr ||
            mainWindow->findChild<QWidget*>(QStringLiteral("OfflineBanner")) == nullptr);
}

QGroupBox* BuildAccountGroup(AppContext& context, QWidget* window, bool serviceSession) {
    auto* group = new QGroupBox(Ko("계정"), window);
    group->setObjectName(QStringLiteral("grpAccount"));
    group->setAccessibleName(Ko("계정"));
    ImageButton* password =
        AccountButton(group, "cmdChangePassword", "비밀번호 변경…", "비밀번호 변경", 112);
    ImageButton* sessions =
        AccountButton(group, "cmdSessions", "로그인한 PC…", "로그인한 PC 보기", 104);
    ImageButton* removal = AccountButton(group, "cmdDeleteAccount", "계정 삭제…", "계정 삭제", 96);
    auto* row = new QHBoxLayout(group);
    row->addWidget(password);
    row->addWidget(sessions);
    row->addWidget(removal);
    row->addStretch();
    // Disabling the group turns off all three buttons at once, and the tooltip says why.
    if (!serviceSession) {
        group->setEnabled(false);
        group->setToolTip(Ko("서비스에 로그인한 뒤에 쓸 수 있습니다."));
    }
    // The lambdas copy this pointer, so the context must outlive the window. The connections, made
    // with `window` as their context, last only as long as the window does.
    AppContext* shared = &context;
    // Each click builds a new dialog, so its fields always start empty.
    QObject::connect(password, &ImageButton::clicked, window, [shared, window] {
        OpenDialog(new PasswordChangeDialog(*shared, window), window);
    });
    QObject::connect(sessions, &ImageButton::clicked, window, [shared, window] {
        OpenDialog(new SessionListDialog(*shared, window), window);
    });
    QObject::connect(removal, &ImageButton::clicked, window, [shared, window] {
        OpenDialog(new AccountRemovalDialog(*shared, window), window);
    });
    return group;
}

}  // namespace fav
