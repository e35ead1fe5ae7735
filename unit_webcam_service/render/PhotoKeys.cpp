#include "unit_webcam_service/render/PhotoKeys.h"

namespace lumora {

const std::string PhotoInfoKeys[kPhotoInfoKeyCount] = {
    "Title",       "Copyright",   "Company",     "Contact Name", "Contact E-mail", "Created Using",     "Patent Notice",
    "Related URL", "Scene Depth", "Focal Point", "Parallax",     "Filename",       "Corvane Depth Data"};

// Pointers to literals: complete when the program is loaded, so usable from any start-up code.
const char* const PhotoDataReservedKeys[kPhotoDataReservedKeyCount] = {
    "LMPSourceImage",
    "LMPSourceImageType",
    "LMPDepthImage",
    "LMPDepthImageType",
    "LMPDepthData",
    "LMPMinStrength",
    "LMPBestStrength",
    "LMPMaxStrength",
    "LMPMinPosition",
    "LMPBestPosition",
    "LMPMaxPosition",
    "LMPViewPrefixImage",
    "LMPViewPrefixImageType",
    "LMPDepthFloatImage",
    "LMPDepthFloatWidth",
    "LMPDepthFloatHeight",
    "LMPCameraSeparation",
    "LMPNumViews",
    "LMPSceneDepth",
    "LMPFocalPoint",
    "LMPUseScale",
    "LMPScaleType",
    "LMPCropValue",
    "LMPRelatedURL",
    "LMPOverlayPrefixName",
    "LMPOverlayPrefixImage",
    "LMPOverlayPrefixImageType",
    "LMPOverlayPrefixAlpha",
    "LMPOverlayPrefixAlphaType",
    "LMPOverlayPrefixTop",
    "LMPOverlayPrefixLeft",
    "LMPOverlayPrefixRight",
    "LMPOverlayPrefixBottom",
    "LMPOverlayPrefixAlignment",
    "LMPOverlayPrefixScreenRelative",
    "LMPOverlayPrefixOpacity",
    "LMPOverlayPrefixActive",
    "LMPOverlayPrefixLocked",
    "LMPNumOverlays",
};

}  // namespace lumora
