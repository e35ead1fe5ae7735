#include "unit_webcam_service/service/SourceStatusTexts.h"

#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/MFSErrorCodes.h"

#include <cstdio>

namespace lumora {

namespace {

#define VEK_SOURCE_CODE(name, meaning) {name, #name, meaning}

constexpr SourceStatusText kSourceStatusTexts[] = {
    VEK_SOURCE_CODE(ecSourceBadSize, "a size or cell size in the locator is zero, negative or larger than 1920x1080"),
    VEK_SOURCE_CODE(ecSourceBadSharedName, "the shared-memory name is empty or holds a path separator"),
    VEK_SOURCE_CODE(ecSourceSharedOpen, "nothing has made that shared memory, or it cannot be opened"),
    VEK_SOURCE_CODE(ecSourceSharedTooSmall, "the shared memory is smaller than the picture it must hold"),
    VEK_SOURCE_CODE(ecSourceWindowCapture, "no window has that title, or it cannot be captured"),
    VEK_SOURCE_CODE(ecSourceBadName, "a recording's file name would leave the recording folder"),
    VEK_SOURCE_CODE(ecSourceNoSuchDepthCamera, "no depth camera has a name that holds the one the locator gives"),
    VEK_SOURCE_CODE(ecKSFilenameNotURL, "a depth camera is named by an IntelPXC:// locator, not by a file"),
    VEK_SOURCE_CODE(ecKSDepthCameraInit, "the depth camera was found but did not open with the chosen picture size"),
    VEK_SOURCE_CODE(ecDSSMediaFileDoesNotExist, "the file does not exist"),
    VEK_SOURCE_CODE(ecDSSRenderFile, "the file cannot be played: it is not a movie of a kind this system decodes"),
    VEK_SOURCE_CODE(ecDSSFilterGraphCreation, "the playback graph cannot be made"),
    VEK_SOURCE_CODE(ecDSSFilterGraphQIMediaControl, "the playback graph cannot be controlled"),
    VEK_SOURCE_CODE(ecDSSFilterGraphQIMediaPosition, "the playback graph cannot seek"),
    VEK_SOURCE_CODE(ecDSSFilterGraphQIMediaEventEx, "the playback graph sends no events"),
    VEK_SOURCE_CODE(ecDSSVideoRendererCreation, "the video renderer cannot be made"),
    VEK_SOURCE_CODE(ecDSSVideoRendererAddFilter, "the video renderer cannot join the playback graph"),
    VEK_SOURCE_CODE(ecDSSNoVideoStreams, "there is no picture in it: no video stream reached the renderer"),
    VEK_SOURCE_CODE(ecDSSCallback, "the playback graph cannot call back"),
    VEK_SOURCE_CODE(ecDSSNoSuchDevice, "no camera has a name or device path that matches"),
    VEK_SOURCE_CODE(ecMFSMediaFileDoesNotExist, "the file does not exist"),
    VEK_SOURCE_CODE(ecMFSCreateObjectFromURL, "the media session cannot open it: it is not a movie it decodes"),
    VEK_SOURCE_CODE(ecMFSVideoStreams, "there is no picture in it: it has no video stream"),
    VEK_SOURCE_CODE(ecMFSEventStatusNoCodec, "no decoder for its video or sound is installed"),
    VEK_SOURCE_CODE(ecMFCannotConnectToURL, "the server does not answer, or does not have that movie"),
    VEK_SOURCE_CODE(ecMFNoInternetConnection, "there is no network connection"),
    VEK_SOURCE_CODE(ecMFLMSLoadBinaryHeader, "the stream file is not one"),
    VEK_SOURCE_CODE(ecMFLMSBinaryEncrypted, "the stream file is not enciphered"),
    VEK_SOURCE_CODE(ecMFLMSLoadBinary, "the stream file cannot be read with this machine's stream-file key"),
    VEK_SOURCE_CODE(ecMFLMSURL, "the stream file names no address"),
};

#undef VEK_SOURCE_CODE

}  // namespace

const SourceStatusText* FindSourceStatusText(uint32_t inCode) {
  for (const SourceStatusText& row : kSourceStatusTexts) {
    if (row.mCode == inCode) return &row;
  }
  return nullptr;
}

std::string DescribeSourceStatus(const vek::Status& inStatus) {
  const SourceStatusText* row = FindSourceStatusText(inStatus.GetCode());
  char codes[64];
  if (inStatus.GetForeignKind() != vek::sfkNone && inStatus.GetForeignCode() != 0) {
    std::snprintf(codes, sizeof codes, "status 0x%08X; from 0x%08X", inStatus.GetCode(),
                  static_cast<uint32_t>(inStatus.GetForeignCode()));
  } else {
    std::snprintf(codes, sizeof codes, "status 0x%08X", inStatus.GetCode());
  }
  return std::string(row != nullptr ? row->mMeaning : "an error of the source") + " (" + codes + ")";
}

}  // namespace lumora
