// Watches the sizes this test program asks of operator new, so a test can tell that a decoder
// made no room for a count it was given.
#pragma once

#include <cstddef>

namespace lumora::testing {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace lumora::testing
