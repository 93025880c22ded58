#pragma once

class QGroupBox;
class QWidget;

namespace fav {

struct AppContext;

// The settings window's "계정" group: 비밀번호 변경…, 로그인한 PC…, 계정 삭제…,
// each opening a dialog of its own over `window`. Off while no session of
// the service runs (the read-only view of the local copy: the service
// cannot be asked).
QGroupBox* BuildAccountGroup(AppContext& context, QWidget* window, bool serviceSession);

// True when a session of the service runs under `mainWindow`: someone is
// logged in and the window shows no read-only view of the local copy.
bool ServiceSessionRuns(const QWidget* mainWindow);

}  // namespace fav
