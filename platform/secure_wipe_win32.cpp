/*
 * Zeroes the buffer through SecureZeroMemory, whose writes survive optimisation.
 */
#include <windows.h>

#include "platform/secure_wipe.h"

namespace vastrel {

void SecureWipe(void* data, size_t size) { SecureZeroMemory(data, size); }

}  // namespace vastrel
