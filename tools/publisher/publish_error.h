#pragma once

#include <stdexcept>

namespace publisher {

// What stops a publish, in words for the operator: which file, and why.
struct PublishError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace publisher
