#pragma once

class QCoreApplication;

namespace fav {

// Loads Qt's own Korean texts (standard buttons, the context menus of text
// boxes) from qtbase_ko.qm in Qt's translations folder, Debian package
// qt6-translations-l10n. Without the file Qt's English texts stay; the
// program's own captions are Korean either way. False when nothing was loaded.
bool InstallQtKoreanTexts(QCoreApplication& app);

}  // namespace fav
