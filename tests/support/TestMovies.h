// Movies the tests make: AVI files of JPEG frames written through GStreamer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vek::test {

// Movies of JPEG frames hold full-range YCbCr, as a camera's MJPEG does: a frame of luma L is the
// grey L, and a picture's RGB comes back within JPEG's rounding.
//
// Writes an AVI of flat JPEG frames (each chroma neutral), frame i with luma inLumaOf(i), at inFps
// frames a second; with inAudio also a mono 8 kHz tone track of the same length. False when
// GStreamer or one of its elements is missing, or the file could not be written.
bool WriteGreyMovie(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps,
                    const std::function<uint8_t(int)>& inLumaOf, bool inAudio = false);

// Writes an AVI of JPEG frames of pictures: inPictureOf(i, rgb) fills frame i as packed RGB rows
// of 3 x inWidth bytes. False as for WriteGreyMovie.
bool WritePictureMovie(const std::string& inPath, int inWidth, int inHeight, int inFrames, int inFps,
                       const std::function<void(int, uint8_t*)>& inPictureOf);

// Writes an AVI of the given JPEG frames as they are (one MJPG video stream at inFps, each frame a
// key frame), without GStreamer: sizes its encoder refuses (a single pixel) can be written too.
bool WriteMjpegAvi(const std::string& inPath, int inWidth, int inHeight, int inFps,
                   const std::vector<std::vector<uint8_t>>& inFrames);

// Overwrites the frame size the headers of an AVI written above declare (its main header and its
// video stream's format), leaving the frames as they are. False when the file has no such headers.
bool DeclareAviFrameSize(const std::string& inPath, uint32_t inWidth, uint32_t inHeight);

}  // namespace vek::test
