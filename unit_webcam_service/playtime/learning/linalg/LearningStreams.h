// Reading and writing the little-endian records of the learning models' streams. Readers never
// trust a count: they check it against the bytes the stream still holds (when it can be measured)
// and grow their memory only as values actually arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vek::learning {

// The bytes between the stream's position and its end, or -1 when the stream cannot be measured.
int64_t RemainingBytes(FILE* inStream);

bool ReadInt32(FILE* inStream, int32_t& outValue);
bool WriteInt32(FILE* inStream, int32_t inValue);

// Reads inCount float64 values; false (outValues cleared) when the stream holds fewer.
bool ReadDoubles(FILE* inStream, int64_t inCount, std::vector<double>& outValues);
bool WriteDoubles(FILE* inStream, const double* inValues, int64_t inCount);

bool ReadDouble(FILE* inStream, double& outValue);
bool WriteDouble(FILE* inStream, double inValue);
bool ReadByte(FILE* inStream, uint8_t& outValue);
bool WriteByte(FILE* inStream, uint8_t inValue);

// The stream's position as a 64-bit offset (-1 when it has none) and a return to one.
int64_t StreamPosition(FILE* inStream);
bool SeekStream(FILE* inStream, int64_t inPosition);

// Whether inCount values of 8 bytes can still be in the stream (always true when unmeasurable).
bool FitsInStream(FILE* inStream, int64_t inCount);

}  // namespace vek::learning
