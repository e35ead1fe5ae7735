// Running a cube operation on the calling thread alone while the test process has a pool
// (OnCallingThreadOnly: the test holds the pool, so the cube's own request gets no workers), and
// fewer variants under a sanitizer (kSanitized).
#pragma once

#include "tests/support/HeldPool.h"
#include "tests/support/Sanitizers.h"
