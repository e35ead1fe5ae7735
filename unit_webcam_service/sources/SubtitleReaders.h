// Readers of the two subtitle file kinds (SubRip ".srt", SAMI ".smi"/".sami") into a caption
// table. Each returns true when it read at least one caption time, and sets the times-settled flag
// as it stores times.
#pragma once

#include "unit_webcam_service/sources/SubtitleProvider.h"
#include "vek/MBString.h"

namespace vek {

bool ReadSRTSubtitles(const MBString& inPath, SubtitleTable& ioTable, bool& ioTimesSettled);
bool ReadSAMISubtitles(const MBString& inPath, SubtitleTable& ioTable, bool& ioTimesSettled);

// "hh:mm:ss,mmm" (any separators) in seconds; false for a text shorter than 12 characters.
bool ParseSRTTime(const MBString& inText, double& outSeconds);

}  // namespace vek
