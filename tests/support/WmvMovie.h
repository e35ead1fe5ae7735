// ASF movies made by the tests with FFmpeg's own encoders (wmv2 video, wmav2 sound), each frame
// carrying its index as a row of black and white blocks, so a test can tell which frame it got
// after any conversion. Another container and video encoder of FFmpeg's can be named.
#pragma once

#include <cstdint>
#include <string>

namespace vek::testing {

struct WmvMovieOptions {
  int mWidth = 160;
  int mHeight = 120;
  int mFrames = 30;
  int mFps = 30;
  int mKeyInterval = 10;  // a key frame every so many frames
  int mAudioStreams = 0;  // 44.1 kHz stereo tone tracks as long as the video
  int mPixelAspectX = 0;  // the pixel aspect stored in the file, when both are set
  int mPixelAspectY = 0;
  std::string mTitle;     // a title tag, when set
  bool mNoisy = false;    // a background that changes and hardly compresses, so frames are large
  int64_t mBitRate = 1000000;
  std::string mContainer = "asf";  // FFmpeg's name of the muxer
  std::string mVideoCodec = "wmv2";  // and of the video encoder
};

// False when an encoder or the muxer is missing or the file cannot be written.
bool WriteWmvMovie(const std::string& inPath, const WmvMovieOptions& inOptions);

// The blocks: 16-pixel squares along the top rows, the lowest bit first; as many bits as the width
// holds (at most 12).
int PaintedBits(int inWidth);

// The index painted into a frame, read from a luma plane (one byte a pixel) or from 24- or 32-bit
// BGR rows; inStride may be negative for rows that run bottom-up from inPixels.
int ReadPaintedIndexLuma(const uint8_t* inLuma, int64_t inStride, int inWidth);
int ReadPaintedIndexBgr(const uint8_t* inPixels, int64_t inStride, int inBytesPerPixel, int inWidth);
// From packed 4:2:2 rows (YUY2: luma in even bytes; UYVY: in odd bytes).
int ReadPaintedIndexPacked422(const uint8_t* inPixels, int64_t inStride, int inWidth, bool inLumaFirst);

}  // namespace vek::testing
