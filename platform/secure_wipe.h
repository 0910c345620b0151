#pragma once

#include <cstddef>

namespace vastrel {

// Overwrites `size` bytes with zeros in a way the compiler may not drop, for passwords that are
// about to be freed.
void SecureWipe(void* data, size_t size);

}  // namespace vastrel
