#pragma once

#include <QString>
#include <string_view>

class QWidget;

namespace fav {

class FavoritesPanel;
class Prompts;

// When `answer` is a refusal caused by another PC's change (the item, folder,
// target or category is gone, or was changed first), reads the tabs and the
// shown category again at once and tells the user so in Korean, and returns
// true. Otherwise false: the caller tells its own failure.
bool TellIfStale(FavoritesPanel& panel, Prompts* prompts, QWidget* parent, std::string_view answer);

}  // namespace fav
