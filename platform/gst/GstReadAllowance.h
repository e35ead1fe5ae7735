// Bounds what a movie's pipeline reads of a local file on its way to the next buffer it demuxes.
// A demuxer that meets data it cannot parse (a sparse file's zeros, another file's bytes) may scan
// all of it for something it knows, which for a file of hundreds of gigabytes holds a core for as
// long as the file is played. Reads are counted at the byte source, in push and in pull mode;
// before the first demuxed buffer the allowance is the opening's, after each one (and after each
// flush, as a seek starts anew) it is the junk's. Past it the source ends for the demuxer, as if
// the file ended there, and junk met after the movie is the file's end from then on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gst/GstRuntime.h"

namespace platform::gst {

class GstReadAllowance {
public:
  // inWhat names the file in the debug output.
  static std::shared_ptr<GstReadAllowance> Create(int64_t inOpeningBytes, int64_t inJunkBytes, std::string inWhat);

  // Counts and bounds what comes out of the byte source's pad (its element's "src" pad).
  void WatchSource(GstPad* inSourcePad);
  // Buffers and flushes on a pad past the demuxer renew the allowance.
  void WatchOutput(GstPad* inOutputPad);
  // Connects WatchSource to the "source-setup" signal of a URI bin (urisourcebin, uridecodebin).
  void WatchSourceOf(GstElement* inUriBin);

  // Whether the source was ended at the allowance before the first demuxed buffer.
  bool CutBeforeFirstBuffer() const { return mCutBeforeFirst; }

private:
  GstReadAllowance(int64_t inOpeningBytes, int64_t inJunkBytes, std::string inWhat);
  static GstPadProbeReturn OnRead(GstPad* inPad, GstPadProbeInfo* inInfo, gpointer inSelf);
  static GstPadProbeReturn OnOutput(GstPad* inPad, GstPadProbeInfo* inInfo, gpointer inSelf);
  static void OnSourceSetup(GstElement* inBin, GstElement* inSource, gpointer inSelf);
  static GstPadProbeReturn EndOfSource(GstPadProbeInfo* inInfo);
  // A copy of the owning pointer for a probe or a signal, freed with it.
  gpointer Share();
  static void Unshare(gpointer inShared);
  void Renew();

  std::weak_ptr<GstReadAllowance> mSelf;
  const int64_t mOpeningBytes;
  const int64_t mJunkBytes;
  const std::string mWhat;
  std::atomic<int64_t> mRead{0};
  std::atomic<int64_t> mAllowedTo;
  std::atomic<bool> mDelivered{false};
  std::atomic<bool> mCutBeforeFirst{false};
  std::atomic<bool> mSaid{false};
  // Byte offsets: the end of the latest read, that end when the latest buffer was demuxed, and
  // the end of the movie once junk followed it (0: not known).
  std::atomic<int64_t> mLastReadEnd{0};
  std::atomic<int64_t> mDeliveredEnd{0};
  std::atomic<int64_t> mEnd{0};
};

}  // namespace platform::gst
