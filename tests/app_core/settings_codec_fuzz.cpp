// Fuzz target for the favorite.ini reader: any bytes must decode without harm,
// and what is decoded must survive being written and read again unchanged.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app_core/settings_codec.h"

namespace {

bool SameRecord(const fav::SettingsRecord& a, const fav::SettingsRecord& b) {
    // Floats are compared by their bits: a stored NaN must come back as it was.
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return a.AutoRun == b.AutoRun && a.AlwaysTop == b.AlwaysTop && a.ExitTray == b.ExitTray &&
           a.LoginTray == b.LoginTray && a.AutoLogoutTime == b.AutoLogoutTime &&
           a.DefaultUrl == b.DefaultUrl && a.UseAutoLogin == b.UseAutoLogin &&
           a.SavedId == b.SavedId && bits(a.MainWidth) == bits(b.MainWidth) &&
           bits(a.MainHeight) == bits(b.MainHeight) && bits(a.MainTop) == bits(b.MainTop) &&
           bits(a.MainLeft) == bits(b.MainLeft) && a.MainWindowState == b.MainWindowState &&
           a.WindowAlpha == b.WindowAlpha;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fav::SettingsRecord decoded;
    fav::DecodeSettings(std::string_view(reinterpret_cast<const char*>(data), size), decoded);
    if (decoded.WindowAlpha == 0)
        std::abort();

    // Texts that were no CP949 come back as '?' after one round; from then on
    // the record is a fixed point of writing and reading.
    fav::SettingsRecord once;
    fav::DecodeSettings(fav::EncodeSettings(decoded), once);
    const std::string bytes = fav::EncodeSettings(once);
    if (bytes.size() < fav::kSettingsBytesWithoutTexts)
        std::abort();
    fav::SettingsRecord twice;
    if (!fav::DecodeSettings(bytes, twice).complete || !SameRecord(once, twice))
        std::abort();
    return 0;
}
