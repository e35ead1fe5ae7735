// Identities of the private property and event sets between the service and the virtual camera's
// driver. Ids are plain 32-bit constants, not flags.
#pragma once

#include "platform/com/Guid.h"

#include <cstdint>

namespace lumora {

inline constexpr platform::com::GUID VistaroPropertySet =
    platform::com::MakeGuid("18501492-20D2-4EDF-995C-AF53F67EE432");
inline constexpr platform::com::GUID VistaroEventSet = platform::com::MakeGuid("B3005DE3-0E36-464D-BDBC-93181583308D");

inline constexpr uint32_t VISTARO_PROPERTY_FORMAT_LISTS = 0xF82C0280;             // set
inline constexpr uint32_t VISTARO_PROPERTY_MAX_RESOLUTION = 0x5BBECF1D;           // set
inline constexpr uint32_t VISTARO_PROPERTY_STREAM_SOURCE = 0x81BB4487;            // set
inline constexpr uint32_t VISTARO_PROPERTY_RETURNED_TOKEN = 0xBB372D2C;           // get
inline constexpr uint32_t VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT = 0xBEAE0E74; // get
inline constexpr uint32_t VISTARO_PROPERTY_CLIENT_LIST = 0x78E222EA;              // get

inline constexpr uint32_t VISTARO_EVENT_CLIENT_LIST_CHANGED = 0x88DA4C46;
inline constexpr uint32_t VISTARO_EVENT_TOKENS_AVAILABLE = 0x0B369F93;

// Index of a named frame buffer handed to the driver and handed back; -1 is none.
using FrameToken = int32_t;
inline constexpr FrameToken kNoFrameToken = -1;

// Wire sizes of the fixed elements (packed, little-endian, no header).
inline constexpr size_t kWireGuidSize = 16;
inline constexpr size_t kWireDataFormatSize = 72;
inline constexpr size_t kWireRectSize = 16;
inline constexpr size_t kWireBitmapInfoHeaderSize = 40;
inline constexpr size_t kWireVideoInfoHeaderSize = 88;
inline constexpr size_t kWireDataFormatVideoInfoSize = 160;
inline constexpr size_t kWireConfigCapsSize = 124;
inline constexpr size_t kWireDataRangeVideoSize = 300;
inline constexpr size_t kWireClientEntrySize = 172;
inline constexpr size_t kWireClientListHeaderSize = 8;
inline constexpr size_t kWireStreamSourceFixedSize = 188;
inline constexpr size_t kWireMaxResolutionSize = 8;
// The least a format list takes on the wire: an empty name and a range count.
inline constexpr size_t kWireFormatListMinimumSize = 8;

}  // namespace lumora
