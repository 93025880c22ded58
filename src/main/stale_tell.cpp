#include "main/stale_tell.h"

#include <string>

#include "app/prompts.h"
#include "app/request_task.h"
#include "main/favorites_panel.h"
#include "model/stale_refusal.h"

namespace fav {

bool TellIfStale(FavoritesPanel& panel, Prompts* prompts, QWidget* parent,
                 std::string_view answer) {
    const StaleRefusal stale = StaleRefusalOf(answer);
    if (stale == StaleRefusal::None)
        return false;
    // The lists first, so the user reads the words beside the current tree;
    // the tabs too, as the category itself may be what went.
    Detach(panel.Refresh());
    if (prompts != nullptr) {
        const std::string_view words = StaleRefusalWords(stale);
        prompts->ShowMessage(parent,
                             QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())),
                             MessageIcon::Exclamation);
    }
    return true;
}

}  // namespace fav
