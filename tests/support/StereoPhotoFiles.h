// Stereo and depth photo files made by the tests from real pictures: MPO files with an MP index
// (and a stereo camera's parallax maker note), JPEG files carrying a depth map in extended XMP,
// and a stereo phone's files with their enciphered depth trailer. Enciphering is done here with
// Crypto++ directly, never with the system's own cipher code.
#pragma once

#include "tests/support/JPEGBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek::testing {

// The bytes of a file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& inPath);
void WriteFileBytes(const std::string& inPath, const Bytes& inBytes);

// A JPEG file with the segments inserted just after its start-of-image marker.
Bytes WithSegments(const Bytes& inJPEG, const JPEGBuilder& inSegments);

// An APP1 Exif structure (little-endian) with a maker note and, when asked, the phone's user
// comment "hTC_3D"; inMakerNote may be empty.
JPEGBuilder& AddExif(JPEGBuilder& ioBuilder, const Bytes& inMakerNote, bool inPhoneComment);
// A stereo camera's maker note with the parallax rational (numerator, denominator) at byte 42 of
// the note and the convergence rational after it.
Bytes ParallaxMakerNote(int32_t inNumerator, int32_t inDenominator);
inline constexpr size_t kParallaxInMakerNote = 42;

struct MPOFile {
  Bytes bytes;
  size_t secondStart = 0;
  size_t firstSize = 0;
  size_t secondSize = 0;
  size_t parallaxOffset = 0;  // absolute offset of the numerator; 0 without a maker note
};
// Two views with an MP index in the first; the second carries the parallax maker note when
// inWithParallax.
MPOFile MakeMPOFile(const Bytes& inFirst, const Bytes& inSecond, bool inWithParallax, int32_t inNumerator = -150,
                    int32_t inDenominator = 100);

std::string Base64Encode(const Bytes& inBytes);
// The JPEG with a standard XMP packet naming the extended packet by inGuid and the extended packet
// (split into chunks as writers do) holding the PNG as "GDepth:Data".
Bytes WithXMPDepth(const Bytes& inJPEG, const Bytes& inPNG, const std::string& inGuid);

// AES in ECB mode with a 16-, 24- or 32-byte key; the input a whole number of blocks.
Bytes EncipherECB(const Bytes& inPlain, const Bytes& inKey);

// A phone's stereo photo: the JPEG with the "hTC_3D" user comment, then FF D9 10 00, the payload
// length, the 16-byte seed, the depth map enciphered under the key built from the seed (plus 16
// unused bytes), width, height and the signature. inClaimedLength replaces the length field when
// not negative; inWidth/inHeight are written as given, the depth holds inDepth's bytes.
Bytes WithDepthTrailer(const Bytes& inJPEG, const Bytes& inDepth, uint32_t inWidth, uint32_t inHeight,
                       int inClaimedLength = -1);

}  // namespace vek::testing
