#pragma once

#include <nlohmann/json.hpp>

namespace fav {

// Turns a value as WebDriver BiDi serialises it ({"type": "array", "value":
// [...]}, and so on) into plain JSON, the way the page scripts' answers are
// read. Strings, numbers, booleans, null, undefined (as null), arrays and
// objects with string keys are kept; anything else (nodes, functions,
// NaN, Infinity) becomes null, which the scripts' readers treat as missing.
nlohmann::json PlainValueOf(const nlohmann::json& remoteValue);

}  // namespace fav
