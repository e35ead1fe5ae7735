#include "unit_webcam_service/sources/SubtitleProvider.h"

#include "unit_webcam_service/sources/SubtitleReaders.h"
#include "vek/FileUtilities.h"

#include <cmath>

namespace vek {

bool SubtitleProvider::Load(const Path& inMediaPath) {
  mTable.clear();
  static const char* const kExtensions[] = {"srt", "smi", "sami"};
  for (const char* extension : kExtensions) {
    MBString text = inMediaPath.GetText();
    ReplaceFileExtension(text, MBString(extension), false);
    const Path candidate(text);
    if (!candidate.Exists()) continue;
    if (extension[1] == 'r') return ReadSRTSubtitles(candidate.GetText(), mTable, mTimesSettled);
    return ReadSAMISubtitles(candidate.GetText(), mTable, mTimesSettled);
  }
  return false;
}

bool SubtitleProvider::GetText(const MediaPosition& inPosition, MBString& outText) const {
  outText = MBString();
  auto after = mTable.upper_bound(inPosition);
  if (after != mTable.begin()) outText = std::prev(after)->second;
  return !outText.IsEmpty();
}

void SubtitleProvider::ConvertFrameTimes(double inFrameRate) {
  if (mTimesSettled) return;
  if (!std::isfinite(inFrameRate) || inFrameRate <= 0.0) return;
  SubtitleTable converted;
  for (const auto& [key, text] : mTable) {
    MediaPosition position = key;
    if (position.mByFrame) {
      position.SetSeconds(position.mFrame / inFrameRate);
      position.mByFrame = false;
    }
    converted[position] = text;
  }
  mTable.swap(converted);
  mTimesSettled = true;
}

}  // namespace vek
