// The pseudo-random numbers later code asks of the C library's rand: 0 to 32767, one sequence per
// thread, starting unseeded (seed 1), with the multiplier and increment of the platform's run-time
// library so sequences match. glibc's rand has a larger range and one process-wide state.
#pragma once

namespace vek {

inline constexpr int kRand15Max = 32767;

// The next number of the calling thread's sequence.
int Rand15();
// Restarts the calling thread's sequence from a seed.
void SeedRand15(unsigned inSeed);

}  // namespace vek
