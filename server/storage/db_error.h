#pragma once

#include <stdexcept>

namespace fav::server {

// Any storage failure, on either database. The caller answers with a
// non-success word; the transaction it was in is rolled back.
class DbError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace fav::server
