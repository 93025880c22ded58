#pragma once

#include "service/md5.h"

namespace fav {

template <typename ValueOf>
std::string ComputeRequestKey(const OperationSpec& spec, std::string_view userId, ValueOf valueOf) {
    std::string material(userId);
    for (std::string_view key : spec.materialKeys)
        material += valueOf(key);
    material += spec.keyWord;
    return Md5Hex(material);
}

}  // namespace fav
