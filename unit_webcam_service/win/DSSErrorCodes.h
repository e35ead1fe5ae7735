// The status codes the DirectShow source records.
#pragma once

#include <cstdint>

namespace lumora {

inline constexpr uint32_t ecDSSMediaFileDoesNotExist = 0x40370100;
inline constexpr uint32_t ecDSSRenderFile = 0x40370101;
inline constexpr uint32_t ecDSSFilterGraphCreation = 0x40370102;
inline constexpr uint32_t ecDSSFilterGraphQIMediaControl = 0x40370103;
inline constexpr uint32_t ecDSSFilterGraphQIMediaPosition = 0x40370104;
inline constexpr uint32_t ecDSSFilterGraphQIMediaEventEx = 0x40370105;
inline constexpr uint32_t ecDSSVideoRendererCreation = 0x40370108;
inline constexpr uint32_t ecDSSVideoRendererAddFilter = 0x40370109;
inline constexpr uint32_t ecDSSNoVideoStreams = 0x4037010A;
inline constexpr uint32_t ecDSSQIDVDControl2 = 0x40370112;
inline constexpr uint32_t ecDSSQIDVDInfo2 = 0x40370113;
inline constexpr uint32_t ecDSSSetOptionTimeCode = 0x40370114;
inline constexpr uint32_t ecDSSSetDVDDirectory = 0x40370115;
inline constexpr uint32_t ecDSSSetDVDDirectoryInvalid = 0x40370116;
inline constexpr uint32_t ecDSSSetDVDDirectoryNotInitialised = 0x40370117;
inline constexpr uint32_t ecDSSSetDVDDirectoryInvalidDomain = 0x40370119;
inline constexpr uint32_t ecDSSSetDVDDirectoryDefault = 0x4037012A;
inline constexpr uint32_t ecDSSCallback = 0x4037012B;
// A capture locator's search that no camera's name or device path matches.
inline constexpr uint32_t ecDSSNoSuchDevice = 0x40370140;

// Errors the DVD navigator reports while a disc plays.
inline constexpr uint32_t ecDSSNoFPPGCAndCantStartTitle1 = 0x4037011D;
inline constexpr uint32_t ecDSSDVDErr = 0x4037011E;
inline constexpr uint32_t ecDSSDVDErrUnexpected = 0x4037011F;
inline constexpr uint32_t ecDSSDVDErrCopyProtectFail = 0x40370120;
inline constexpr uint32_t ecDSSDVDErrInvalidDVD1_0Disc = 0x40370121;
inline constexpr uint32_t ecDSSDVDErrInvalidDiscRegion = 0x40370122;
inline constexpr uint32_t ecDSSDVDErrLowParentalLevel = 0x40370123;
inline constexpr uint32_t ecDSSDVDErrMacrovisionFail = 0x40370124;
inline constexpr uint32_t ecDSSDVDErrIncompatibleSystemAndDecoderRegions = 0x40370125;
inline constexpr uint32_t ecDSSDVDErrIncompatibleDiscAndDecoderRegions = 0x40370126;

// Moving an audio stream to other decoders.
inline constexpr uint32_t ecDSSRIFConnectedTo = 0x4037012C;
inline constexpr uint32_t ecDSSRIFFromPin = 0x4037012D;
inline constexpr uint32_t ecDSSRIFCallback = 0x4037012E;
inline constexpr uint32_t ecDSSRIFObj = 0x4037012F;
inline constexpr uint32_t ecDSSRIFRender = 0x40370130;

// Taking an outside stereo decoder out of the chain.
inline constexpr uint32_t ecDSSDVSConnectedTo = 0x40370133;
inline constexpr uint32_t ecDSSDVSConnectedFrom = 0x40370134;
inline constexpr uint32_t ecDSSDVSTo = 0x40370135;
inline constexpr uint32_t ecDSSDVSFrom = 0x40370136;
inline constexpr uint32_t ecDSSDVSConnect = 0x40370137;

}  // namespace lumora
