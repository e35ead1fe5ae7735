#include "unit_webcam_service/sources/SubtitleProvider.h"

#include "unit_webcam_service/sources/SubtitleReaders.h"
#include "vek/FileUtilities.h"

#include <cerrno>
#include <cmath>
#include <memory>

namespace vek {

bool SubtitleProvider::Load(const Path& inMediaPath, const lumora::FileOpener& inOpener) {
  mTable.clear();
  static const char* const kExtensions[] = {"srt", "smi", "sami"};
  for (const char* extension : kExtensions) {
    MBString text = inMediaPath.GetText();
    ReplaceFileExtension(text, MBString(extension), false);
    int error = 0;
    const std::shared_ptr<const lumora::OpenedFile> file = lumora::OpenFileFor(inOpener, Path(text), error);
    if (!file) {
      // Missing, or not a regular file: the next kind. One that is there but refused ends it.
      if (error == ENOENT || error == EINVAL) continue;
      return false;
    }
    // The readers take a name: the one of the file just opened.
    const MBString readPath = file->GetReadPath();
    if (extension[1] == 'r') return ReadSRTSubtitles(readPath, mTable, mTimesSettled);
    return ReadSAMISubtitles(readPath, mTable, mTimesSettled);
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
