// The caption table of a movie source: the captions of the subtitle file beside the movie, keyed
// by the time each starts (an empty text blanks the caption from then on).
#pragma once

#include "unit_webcam_service/sources/SourceURI.h"
#include "vek/MBString.h"
#include "vek/MediaPosition.h"
#include "vek/Path.h"

#include <map>

namespace vek {

// Time in seconds first, then the frame number.
struct MediaPositionLess {
  bool operator()(const MediaPosition& inA, const MediaPosition& inB) const {
    if (inA.GetSeconds() != inB.GetSeconds()) return inA.GetSeconds() < inB.GetSeconds();
    return inA.mFrame < inB.mFrame;
  }
};

using SubtitleTable = std::map<MediaPosition, MBString, MediaPositionLess>;

class SubtitleProvider {
public:
  SubtitleProvider() = default;
  ~SubtitleProvider() = default;

  // Empties the table and reads the first of <media>.srt, .smi and .sami that exists; false when
  // none exists or the file holds no caption time. Each is opened once through inOpener (with this
  // process's rights without one) and read through what it opened: one the opener refuses is not
  // read. Anything but a regular file counts as none.
  bool Load(const Path& inMediaPath, const lumora::FileOpener& inOpener = {});
  bool Load(const lumora::SourceURI& inMedia) { return Load(inMedia.mPath, inMedia.mOpenFile); }

  // The caption of the last entry not after the position; false when that text is empty.
  bool GetText(const MediaPosition& inPosition, MBString& outText) const;

  // Gives frame-counted keys their time at the frame rate, once. A rate that is not a positive
  // finite number converts nothing (the keys would have no time).
  void ConvertFrameTimes(double inFrameRate);

  const SubtitleTable& GetTable() const { return mTable; }
  SubtitleTable& GetTable() { return mTable; }
  bool AreTimesSettled() const { return mTimesSettled; }

private:
  SubtitleTable mTable;
  bool mTimesSettled = false;
};

}  // namespace vek
