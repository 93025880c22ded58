#pragma once

// A private headless sway for a test, started by the project's own starter
// (scripts/wayland-session) in a runtime folder of its own and stopped with
// the object. Display() is empty where sway cannot run here.

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace fav::testing {

class SwaySession final {
public:
    explicit SwaySession(const std::string& starter, bool tray = false) : starter_(starter) {
        char pattern[] = "/tmp/favorite-sway-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        runtime_ = pattern;
        const std::string command = "XDG_RUNTIME_DIR=" + runtime_ + " " + starter_ + " start" +
                                    (tray ? "" : " --no-tray") + " 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr)
            return;
        std::array<char, 512> line{};
        while (std::fgets(line.data(), line.size(), out) != nullptr) {
            std::string text(line.data());
            if (!text.starts_with("export "))
                continue;
            text = text.substr(7);
            const auto eq = text.find('=');
            if (eq == std::string::npos)
                continue;
            std::string value = text.substr(eq + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            env_[text.substr(0, eq)] = value;
        }
        ::pclose(out);
    }
    ~SwaySession() {
        if (runtime_.empty())
            return;
        const std::string command =
            "XDG_RUNTIME_DIR=" + runtime_ + " " + starter_ + " stop 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            // Nothing more to do: a compositor that is gone already is fine.
        }
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // The socket's full path, for wl_display_connect.
    std::string Display() const {
        const auto found = env_.find("WAYLAND_DISPLAY");
        return found == env_.end() ? std::string() : runtime_ + "/" + found->second;
    }
    // Runs `command` inside this desktop (wtype, swaymsg); its exit code.
    int Run(const std::string& command) const {
        std::string line = "XDG_RUNTIME_DIR=" + runtime_;
        for (const auto& [name, value] : env_)
            line += " " + name + "='" + value + "'";
        return std::system((line + " " + command + " >/dev/null 2>&1").c_str());
    }

private:
    std::string starter_;
    std::string runtime_;
    std::map<std::string, std::string> env_;
};

}  // namespace fav::testing
