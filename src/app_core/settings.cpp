/*
 * Keeps one settings record for the whole run, built on first use.
 */
#include "app_core/settings.h"

namespace fav {

SettingsRecord& Settings() {
    static SettingsRecord settings;
    return settings;
}

}  // namespace fav
