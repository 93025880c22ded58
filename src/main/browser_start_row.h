#pragma once

class QWidget;

namespace fav {

class BrowserStartNotice;

// The main window's line "브라우저를 시작하는 중입니다…", shown while `notice`
// says the browser is starting (a site opened in a cold browser), so the
// seconds before its page shows are not silent. Without a notice the line
// never shows.
QWidget* MakeBrowserStartRow(BrowserStartNotice* notice, QWidget* parent);

}  // namespace fav
