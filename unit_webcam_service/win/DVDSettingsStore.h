// The per-disc DVD settings in the console user's hive, under Software\Vek\<player key>\<disc id>:
// the picture layout, scene depth, focal point and the bookmarks (element 0 the resume point),
// and the layouts the input settings select.
#pragma once

#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/DVDSource.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

namespace lumora {

// The key of a disc, the id as an unsigned decimal number.
vek::MBString DVDSettingsKey(uint64_t inDiscId);

// Reads over the record's values for its disc id; missing values keep what the record holds.
void LoadDVDSettings(DVDSettings& ioSettings);
// False when a value could not be written.
bool SaveDVDSettings(const DVDSettings& inSettings);

// The bookmark tree: an array of int-keyed maps, 0 = the state bytes, 1 = the location.
vek::Variant DVDBookmarksToVariant(const std::vector<DVDBookmark>& inBookmarks);
std::vector<DVDBookmark> DVDBookmarksFromVariant(const vek::Variant& inTree);

// The layout an input settings value selects; values outside 0 to 7 select that of 0.
vek::gfx::StereoLayout DVDInputLayout(int inSettings);

}  // namespace lumora
