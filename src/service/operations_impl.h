#pragma once

#include "service/md5.h"

namespace fav {

template <typename ValueOf>
std::string ComputeRequestKey(const OperationSpec& operation, std::string_view userId, ValueOf valueOf) {
    std::string material(userId);
    for (std::string_view key : operation.materialKeys)
        material += valueOf(key);
    material += operation.keyWord;
    return Md5Hex(material);
}

}  // namespace fav
