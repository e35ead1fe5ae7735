// The key vocabulary of loaded photos: the keys of a photo's information document, and the keys
// the photo data keeps for itself, which a caller's own entries may not use.
#pragma once

#include <string>

namespace lumora {

inline constexpr int kPhotoInfoKeyCount = 13;
// "Title", "Copyright", "Company", "Contact Name", "Contact E-mail", "Created Using",
// "Patent Notice" (the first seven take the photo's metadata entries of the same names),
// "Related URL", "Scene Depth", "Focal Point", "Parallax", "Filename", "Corvane Depth Data".
extern const std::string PhotoInfoKeys[kPhotoInfoKeyCount];

// The reserved photo-data keys, in the photo data's order. "LMPViewPrefixAlpha",
// "LMPViewPrefixAlphaType" and "LMPOverlayPrefixMaintainAspect" are keys of the photo data too but
// not reserved.
inline constexpr int kPhotoDataReservedKeyCount = 39;
extern const char* const PhotoDataReservedKeys[kPhotoDataReservedKeyCount];

}  // namespace lumora
