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

}  // namespace lumora
