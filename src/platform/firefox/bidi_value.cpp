#include "platform/firefox/bidi_value.h"

#include <string>

namespace fav {
namespace {

// Nesting deeper than any of our scripts answers is cut off, so a page that
// hands back a deep structure cannot exhaust the stack.
constexpr int kMaxDepth = 32;

nlohmann::json Plain(const nlohmann::json& remote, int depth) {
    if (!remote.is_object() || depth > kMaxDepth)
        return nullptr;
    const std::string type = remote.value("type", std::string());
    const auto value = remote.find("value");
    if (type == "string" || type == "boolean")
        return value != remote.end() && (value->is_string() || value->is_boolean())
                   ? *value
                   : nlohmann::json();
    if (type == "number")  // "NaN", "-0", "Infinity" come as strings
        return value != remote.end() && value->is_number() ? *value : nlohmann::json();
    if (type == "array") {
        nlohmann::json out = nlohmann::json::array();
        if (value != remote.end() && value->is_array())
            for (const auto& item : *value)
                out.push_back(Plain(item, depth + 1));
        return out;
    }
    if (type == "object") {
        nlohmann::json out = nlohmann::json::object();
        if (value != remote.end() && value->is_array())
            for (const auto& pair : *value)
                if (pair.is_array() && pair.size() == 2 && pair[0].is_string())
                    out[pair[0].get<std::string>()] = Plain(pair[1], depth + 1);
        return out;
    }
    return nullptr;  // null, undefined and everything a script of ours never answers
}

}  // namespace

nlohmann::json PlainValueOf(const nlohmann::json& remoteValue) {
    return Plain(remoteValue, 0);
}

}  // namespace fav
