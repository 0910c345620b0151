/*
 * Zeroes the buffer through explicit_bzero, whose writes survive optimisation.
 */
#include <string.h>

#include "platform/secure_wipe.h"

namespace vastrel {

void SecureWipe(void* data, size_t size) { explicit_bzero(data, size); }

}  // namespace vastrel
