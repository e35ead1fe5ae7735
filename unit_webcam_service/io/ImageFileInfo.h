// Side information of a JPEG file: the Multi-Picture index of an MPO file, the parallax and
// convergence angle of stereo maker notes, the Exif orientation, the stereo phone markers and
// the XMP packets. Filled by the system's own marker and TIFF-directory walker.
#pragma once

#include "vek/Path.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct jpeg_marker_struct;

namespace vek::gfx {

struct ImageFileInfo {
  enum : int32_t {
    kHasMPCount = 0x01,
    kHasMPEntries = 0x06,
    kHasParallax = 0x18,
    kHasConvergence = 0x60,
    kHasOrientation = 0x80,
  };
  static constexpr int kMaxMPEntries = 9;

  int32_t flags = 0;
  int32_t mpImageCount = 0;
  int32_t mpImageOffsets[kMaxMPEntries] = {};
  int32_t mpImageSizes[kMaxMPEntries] = {};
  float parallax = 0;
  float convergenceAngle = 0;
  int32_t parallaxValueOffset = 0;
  int32_t convergenceValueOffset = 0;
  int32_t orientation = 0;
  bool htcStereoComment = false;
  bool htcMakerNote = false;
  std::vector<uint8_t> xmpPacket;
  std::map<std::string, std::vector<uint8_t>> extendedXmp;

  // Clears the flags, both packets and both phone markers; the other fields keep stale values
  // that the flags mark as meaningless.
  void Clear();
};

// Modes of the TIFF walk (bits).
enum : int {
  kTIFFModeExif = 1,
  kTIFFModeMPIndex = 2,
  kTIFFModeMakerNotes = 4,
};

// Reads the whole file (at least 7 bytes) and parses it from its start.
bool ReadJPEGFileInfo(const vek::Path& inPath, ImageFileInfo& ioInfo);

// False when the two bytes at inStart are not a start-of-image marker; else walks the segments
// up to the first scan and answers true. Nothing outside [0, inLength) is ever read.
bool ParseJPEGMetadata(const uint8_t* inData, int inLength, int inStart, ImageFileInfo& ioInfo);

// The segments libjpeg kept while decoding: Exif and XMP payloads; everything else is ignored.
void ParseSavedMarkers(const jpeg_marker_struct* inList, ImageFileInfo& ioInfo);

// Internal steps, public for the tests and the multi-view reader. inData/inLength bound every read.
void ParseAPP1Segment(const uint8_t* inData, int inLength, int inPayload, int inPayloadEnd, ImageFileInfo& ioInfo);
bool ParseXMPSegment(const uint8_t* inPayload, int inLength, ImageFileInfo& ioInfo);
bool ParseTIFFHeader(int inMode, const uint8_t* inData, int inLength, int inBase, ImageFileInfo& ioInfo);
bool ParseTIFFDirectory(int inMode, const uint8_t* inData, int inLength, int inBase, int inPosition,
                        bool inLittleEndian, ImageFileInfo& ioInfo);
uint32_t ReadTIFFLong(const uint8_t* inBytes, bool inLittleEndian);
double ReadTIFFRational(const uint8_t* inBytes, bool inLittleEndian);

// The XMP signatures: the namespace URI and a zero byte (29 bytes), and the extension's (35 bytes).
extern const char kXMPSignature[29];
extern const char kExtendedXMPSignature[35];

}  // namespace vek::gfx
