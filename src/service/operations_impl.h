#pragma once

#include <vector>

#include "service/md5.h"
#include "service/wipe_text.h"

namespace fav {

template <typename ValueOf>
std::string ComputeRequestKey(const OperationSpec& operation, std::string_view userId,
                              ValueOf valueOf) {
    // The material holds the request's values, password cipher texts among
    // them: it is built in one buffer of its final size and wiped, as are
    // the values taken for it.
    std::vector<std::string> values;
    values.reserve(operation.materialKeys.size());
    std::size_t size = userId.size() + operation.keyWord.size();
    for (std::string_view key : operation.materialKeys) {
        values.push_back(valueOf(key));
        size += values.back().size();
    }
    std::string material;
    material.reserve(size);
    material += userId;
    for (std::string& value : values) {
        material += value;
        WipeText(value);
    }
    material += operation.keyWord;
    std::string key = Md5Hex(material);
    WipeText(material);
    return key;
}

}  // namespace fav
