#pragma once

#include <filesystem>

namespace fav {

// The XDG base folders the program and the server keep their files in.
enum class XdgBase {
    Config,  // $XDG_CONFIG_HOME, default ~/.config
    Cache,   // $XDG_CACHE_HOME, default ~/.cache
    Data,    // $XDG_DATA_HOME, default ~/.local/share
};

// The folder's variable when it holds an absolute path (the XDG rules ignore
// a relative one), else its default below $HOME; without a usable home, the
// system's temporary folder, so a caller always gets somewhere to write.
std::filesystem::path XdgBaseFolder(XdgBase base);

}  // namespace fav
