// The base types, flags and keys of the media session, the source resolver and topologies: object
// types the resolver answers, resolution flags, topology node types, full-topology flags, property
// keys of property stores.
#pragma once

#include "platform/mf/MfTypes.h"

namespace platform::mf {

// What IMFSourceResolver::CreateObjectFromURL made.
enum MF_OBJECT_TYPE : int32_t {
  MF_OBJECT_MEDIASOURCE = 0,
  MF_OBJECT_BYTESTREAM = 1,
  MF_OBJECT_INVALID = 2,
};

// Flags of IMFSourceResolver::CreateObjectFromURL.
inline constexpr DWORD MF_RESOLUTION_MEDIASOURCE = 0x1;
inline constexpr DWORD MF_RESOLUTION_BYTESTREAM = 0x2;
inline constexpr DWORD MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE = 0x10;

enum MF_TOPOLOGY_TYPE : int32_t {
  MF_TOPOLOGY_OUTPUT_NODE = 0,
  MF_TOPOLOGY_SOURCESTREAM_NODE = 1,
  MF_TOPOLOGY_TRANSFORM_NODE = 2,
  MF_TOPOLOGY_TEE_NODE = 3,
};

// Topology and node identifiers, unique within the process.
using TOPOID = UINT64;

// IMFMediaSession::GetFullTopology: the topology that plays now (its id is then ignored).
inline constexpr DWORD MFSESSION_GETFULLTOPOLOGY_CURRENT = 0x1;

// A property of a property store: a property set and a number in it.
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};
constexpr bool operator==(const PROPERTYKEY& inA, const PROPERTYKEY& inB) {
  return inA.fmtid == inB.fmtid && inA.pid == inB.pid;
}
using REFPROPERTYKEY = const PROPERTYKEY&;

// Numbers of the network source's statistics (MFNETSOURCE_STATISTICS): how far its buffer is
// filled, in percent.
inline constexpr DWORD MFNETSOURCE_BUFFERPROGRESS_ID = 0x7;

}  // namespace platform::mf
