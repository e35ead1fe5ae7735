// A frame sequence: one or more image streams (a camera's colour view, its depth view, ...) with a
// time for every frame, kept in one "SEQB" file (extension ".seq") or as a description document
// beside one image file per frame and stream. One object either reads or writes, chosen by the
// factory that makes it. Writing copies each frame's views into a queue that encoder threads and
// one writer thread drain, so the thread that produces frames is never held up by the disk.
//
// SEQB layout (little-endian): "SEQB", version 1 (int32), data offset D (uint64: 2048, doubled
// until the description fits), the description as a "PBV1" container from offset 16, zero bytes up
// to D, frame records back to back, the index (written on closing), and the index's offset as the
// file's last 8 bytes. A record is {frame number, stream number (int32 each), time (double), data
// length L, reserved (int32 each)} followed by L bytes of the encoded image.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/OpenedFile.h"

#include "vek/MBString.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Where one frame of a stream lies in a SEQB file.
struct FrameSequenceEntry {
  double mTime = -1.0;    // seconds
  int64_t mOffset = -1;  // of its record, from the file's start
};

struct FrameSequenceStream {
  // "#" + stream number for a stream inside the SEQB file; for separate files a path pattern
  // relative to the sequence's folder with one integer conversion for the frame number; for a
  // listed stream the sequence's folder.
  vek::MBString mName;
  int32_t mBufferType = 0;  // the frame-source view kind: 0 colour, 2 depth
  bool mExternal = false;   // one image file per frame
  bool mListed = false;     // the files are named by mFiles
  std::map<int32_t, FrameSequenceEntry> mIndex;
  std::vector<std::string> mFiles;  // UTF-8
};

class FrameSequence {
public:
  virtual ~FrameSequence() = default;

  // At least one stream and a frame count of at least 1.
  virtual bool IsValid() const = 0;
  // The description map ("first", "count", "fps", "compositeLayout", "creationDateTime",
  // "customData", "streams", "bufferTypes").
  virtual void ToHeader(vek::Variant& outMap) const = 0;
  // Operations marked "write" do nothing on a sequence opened for reading.
  virtual void SetFirst(int32_t inFirst) = 0;  // write
  virtual int32_t GetFirst() const = 0;
  virtual int32_t GetCount() const = 0;
  virtual void SetFrameRate(double inRate) = 0;  // write
  virtual double GetFrameRate() const = 0;
  virtual void SetLayout(const vek::gfx::StereoLayout& inLayout) = 0;  // write
  virtual const vek::gfx::StereoLayout& GetLayout() const = 0;
  // A non-empty name adds a stream of that name (separate files unless it begins with "#"); an
  // empty name adds a stream inside the SEQB file, named "#" + its number.
  virtual void AddStream(int32_t inBufferType, const vek::MBString& inName) = 0;  // write
  virtual int32_t GetStreamCount() const = 0;
  // The index entries of a stream inside the file; -1 for separate files or a number out of range.
  virtual int64_t GetIndexedFrameCount(int32_t inStream) const = 0;
  // 0 for a number out of range.
  virtual int32_t GetBufferType(int32_t inStream) const = 0;
  // One view per stream (empty where the frame is missing or damaged) and the frame's time (-1 when
  // no record gave one). False only for a frame number outside first .. first + count - 1.
  virtual bool ReadFrame(int32_t inFrame, std::vector<vek::gfx::Image>& outViews, double& outTime) = 0;
  // Queues copies of the views (one per stream). False when the file cannot be created (nothing is
  // queued), when the view count differs from the stream count, or when the queue is now above the
  // memory limit (the frame stays queued).
  virtual bool WriteFrame(int32_t inFrame, const std::vector<vek::gfx::Image>& inViews, double inTime) = 0;
  virtual void SetMemoryLimit(uint64_t inBytes) = 0;  // write
  virtual bool IsOverMemoryLimit() const = 0;
  virtual void SetThreadCount(int32_t inCount) = 0;  // write
  // Writes the index, rewrites the description and closes the file, when one is open.
  virtual void Close() = 0;
  virtual void SetCreationDateTime(const std::string& inText) = 0;
  // The stored text padded to fourteen digits; true when it is a plausible time stamp.
  virtual bool GetCreationDateTime(std::string& outText) const = 0;
  virtual void SetCustomData(const vek::Variant& inValue) = 0;
  // True when the custom data is defined.
  virtual bool GetCustomData(vek::Variant& outValue) const = 0;
  // Waits up to the given seconds for every queued frame to be written; true when the queue is empty.
  virtual bool WaitForQueue(double inSeconds) = 0;
};

// A sequence for writing: the path's folder is created and the creation time stamped. Null only
// when memory runs out.
std::unique_ptr<FrameSequence> CreateFrameSequence(const vek::Path& inPath);
// A sequence read from a SEQB file, else from a description document; IsValid is false when
// neither reads. Null only when memory runs out.
std::unique_ptr<FrameSequence> OpenFrameSequence(const vek::Path& inPath);
// The same for a sequence file opened for a user and read through its descriptor (inPath): the
// separate frame files of a description document lie in inFramesFolder, the folder of the name the
// user gave, and are opened through inOpener as the sequence was.
std::unique_ptr<FrameSequence> OpenFrameSequence(const vek::Path& inPath, const vek::MBString& inFramesFolder,
                                                 FileOpener inOpener);

// Whether the file opens as a frame sequence with a depth stream (buffer type 2).
bool IsDepthSequence(const vek::Path& inPath);
// Makes the source factory's depth test read frame-sequence files, with the caller's check of
// whether the file may be opened at all (none: any file).
void RegisterFrameSequenceProbe(std::function<bool(const vek::Path&)> inMayOpen = {});

}  // namespace lumora
