#pragma once

namespace vek {

// A string-keyed map from lower-case colour name to int 0xRRGGBB, in the value text format.
extern const char kColourNameTable[];

}  // namespace vek
