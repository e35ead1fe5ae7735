// The status codes the Media Foundation source records: opening, stream files, the connectivity
// diagnosis of network locators, and the session's events.
#pragma once

#include <cstdint>

namespace lumora {

inline constexpr uint32_t ecMFSMediaFileDoesNotExist = 0x40370400;
inline constexpr uint32_t ecMFSStartup = 0x40370401;
inline constexpr uint32_t ecMFSCreateSession = 0x40370402;
inline constexpr uint32_t ecMFSSessionNull = 0x40370403;
inline constexpr uint32_t ecMFSCallback = 0x40370404;
inline constexpr uint32_t ecMFSBeginGetEvent = 0x40370405;
inline constexpr uint32_t ecMFSCreateSourceResolver = 0x40370406;
inline constexpr uint32_t ecMFSCreateObjectFromURL = 0x40370407;
inline constexpr uint32_t ecMFSObjectTypeMediaSource = 0x40370408;
inline constexpr uint32_t ecMFSSourceNull = 0x40370409;
inline constexpr uint32_t ecMFSCreateTopology = 0x4037040a;
inline constexpr uint32_t ecMFSTopologyNull = 0x4037040b;
inline constexpr uint32_t ecMFSCreatePresentationDescriptor = 0x4037040c;
inline constexpr uint32_t ecMFSPresDescNull = 0x4037040d;
inline constexpr uint32_t ecMFSGetStreamDescriptorCount = 0x4037040e;
inline constexpr uint32_t ecMFSNoStreams = 0x4037040f;
inline constexpr uint32_t ecMFSGetStreamDescriptor = 0x40370410;
inline constexpr uint32_t ecMFSStreamDescNull = 0x40370411;
inline constexpr uint32_t ecMFSAddSourceNode = 0x40370412;
inline constexpr uint32_t ecMFSAddOutputNode = 0x40370413;
inline constexpr uint32_t ecMFSConnectOutput = 0x40370414;
inline constexpr uint32_t ecMFSCreateSourceNode = 0x40370415;
inline constexpr uint32_t ecMFSSourceNodeNull = 0x40370416;
inline constexpr uint32_t ecMFSSetUnknownSource = 0x40370417;
inline constexpr uint32_t ecMFSSetUnknownPresDesc = 0x40370418;
inline constexpr uint32_t ecMFSSetUnknownStreamDesc = 0x40370419;
inline constexpr uint32_t ecMFSGetMediaTypeHandler = 0x4037041a;
inline constexpr uint32_t ecMFSMediaTypeHandlerNull = 0x4037041b;
inline constexpr uint32_t ecMFSGetMajorType = 0x4037041c;
inline constexpr uint32_t ecMFSCreateOutputNode = 0x4037041d;
inline constexpr uint32_t ecMFSOutputNodeNull = 0x4037041e;
inline constexpr uint32_t ecMFSCreateAudioRendererActivate = 0x4037041f;
inline constexpr uint32_t ecMFSMajorTypeInvalid = 0x40370420;  // listed for the error table; never raised
inline constexpr uint32_t ecMFSSetObjectNull = 0x40370421;
inline constexpr uint32_t ecMFSSetObject = 0x40370422;
inline constexpr uint32_t ecMFSSetTopology = 0x40370423;
inline constexpr uint32_t ecMFSEndGetEvent = 0x40370424;
inline constexpr uint32_t ecMFSEventNull = 0x40370425;
inline constexpr uint32_t ecMFSEventGetType = 0x40370426;
inline constexpr uint32_t ecMFSEventGetStatus = 0x40370427;
inline constexpr uint32_t ecMFSEventStatus = 0x40370428;
inline constexpr uint32_t ecMFSEventStatusNoDecryptor = 0x40370429;
inline constexpr uint32_t ecMFSEventStatusNoCodec = 0x4037042a;
inline constexpr uint32_t ecMFSEventStatusCannotConnect = 0x4037042b;
inline constexpr uint32_t ecMFSBeginGetEventInvoke = 0x4037042c;
inline constexpr uint32_t ecMFSVideoStreams = 0x4037042d;
inline constexpr uint32_t ecMFSMediaSink = 0x4037042e;
inline constexpr uint32_t ecMFSAddStreamSink = 0x4037042f;
inline constexpr uint32_t ecMFLMSBinaryType = 0x40370430;
inline constexpr uint32_t ecMFLMSBinaryVersion = 0x40370431;
inline constexpr uint32_t ecMFLMSBinaryEncrypted = 0x40370432;
inline constexpr uint32_t ecMFLMSLoadBinaryHeader = 0x40370433;
inline constexpr uint32_t ecMFLMSLoadBinary = 0x40370434;
inline constexpr uint32_t ecMFLMSVersion = 0x40370435;
inline constexpr uint32_t ecMFLMSURL = 0x40370436;
inline constexpr uint32_t ecMFCannotConnectToURL = 0x40370437;
inline constexpr uint32_t ecMFNoInternetConnection = 0x40370438;

}  // namespace lumora
