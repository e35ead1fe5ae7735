#include "unit_webcam_service/service/SourceStatusTexts.h"

#include "platform/media/MovieReadLimits.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/MFSErrorCodes.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"
#include "unit_webcam_service/sources/PhotoSource.h"
#include "unit_webcam_service/sources/SaveSource.h"

#include <algorithm>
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
    VEK_SOURCE_CODE(kSourceAccessDenied, "it is not known whose rights the file is read with, or that user's rights could "
                                         "not be taken on: the service reads no file with its own rights for a user"),
    VEK_SOURCE_CODE(ecSourcePictureTooLarge, "the picture is larger than the 8192x8192 pixels in all a picture may have"),
    VEK_SOURCE_CODE(ecSourcePictureDamaged, "the photo is damaged: its file is cut short or its picture data is "
                                            "corrupt, so not all of its pixels can be read"),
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
    // The rest of the codes of the sources; most name a step inside the playback that failed,
    // which a user meets only with a damaged movie or a missing part of the media stack.
    VEK_SOURCE_CODE(ecPSLoadFailed, "the photo cannot be loaded: it is not a picture file this system reads"),
    VEK_SOURCE_CODE(ecPSLoadFailedNewerVersion, "the photo file was made by a newer version and cannot be loaded"),
    VEK_SOURCE_CODE(ecPSLoadShelfcastFailed, "the photo's saved scene cannot be loaded"),
    VEK_SOURCE_CODE(ecPSInvalidPhotoType, "the file is not a kind of photo this system shows"),
    VEK_SOURCE_CODE(ecPSInvalidPhotoTypeNewerVersion, "the photo is of a kind only a newer version shows"),
    VEK_SOURCE_CODE(ecPSThreadStart, "the photo's loading thread cannot be started (out of memory or threads)"),
    VEK_SOURCE_CODE(ecSSInvalidSourceURI, "a locator in the saved source list is not valid"),
    VEK_SOURCE_CODE(ecSSNoSources, "the saved source list names no source"),
    VEK_SOURCE_CODE(ecDSSQIDVDControl2, "the DVD navigator cannot be controlled"),
    VEK_SOURCE_CODE(ecDSSQIDVDInfo2, "the DVD navigator gives no information"),
    VEK_SOURCE_CODE(ecDSSSetOptionTimeCode, "the DVD navigator does not take the time-code option"),
    VEK_SOURCE_CODE(ecDSSSetDVDDirectory, "the DVD folder cannot be set"),
    VEK_SOURCE_CODE(ecDSSSetDVDDirectoryInvalid, "the folder is not a DVD's VIDEO_TS folder"),
    VEK_SOURCE_CODE(ecDSSSetDVDDirectoryNotInitialised, "the DVD navigator was not ready for the folder"),
    VEK_SOURCE_CODE(ecDSSSetDVDDirectoryInvalidDomain, "the DVD cannot be set to that folder in its present state"),
    VEK_SOURCE_CODE(ecDSSSetDVDDirectoryDefault, "no DVD folder was given and there is no DVD drive"),
    VEK_SOURCE_CODE(ecDSSNoFPPGCAndCantStartTitle1, "the DVD has no first play program and its first title does not start"),
    VEK_SOURCE_CODE(ecDSSDVDErr, "the DVD reported an error"),
    VEK_SOURCE_CODE(ecDSSDVDErrUnexpected, "the DVD failed unexpectedly"),
    VEK_SOURCE_CODE(ecDSSDVDErrCopyProtectFail, "the DVD's copy protection refused playback"),
    VEK_SOURCE_CODE(ecDSSDVDErrInvalidDVD1_0Disc, "the disc is not a valid DVD"),
    VEK_SOURCE_CODE(ecDSSDVDErrInvalidDiscRegion, "the DVD is of another region than the drive"),
    VEK_SOURCE_CODE(ecDSSDVDErrLowParentalLevel, "the DVD needs a higher parental level"),
    VEK_SOURCE_CODE(ecDSSDVDErrMacrovisionFail, "the DVD's analogue copy protection refused playback"),
    VEK_SOURCE_CODE(ecDSSDVDErrIncompatibleSystemAndDecoderRegions, "the system's and the decoder's regions differ"),
    VEK_SOURCE_CODE(ecDSSDVDErrIncompatibleDiscAndDecoderRegions, "the DVD's and the decoder's regions differ"),
    VEK_SOURCE_CODE(ecDSSRIFConnectedTo, "the playback graph cannot be built: a pin's connection cannot be read"),
    VEK_SOURCE_CODE(ecDSSRIFFromPin, "the playback graph cannot be built: a source pin is missing"),
    VEK_SOURCE_CODE(ecDSSRIFCallback, "the playback graph cannot be built: the renderer does not call back"),
    VEK_SOURCE_CODE(ecDSSRIFObj, "the playback graph cannot be built: a filter cannot be made"),
    VEK_SOURCE_CODE(ecDSSRIFRender, "the playback graph cannot be built: a stream cannot be shown"),
    VEK_SOURCE_CODE(ecDSSDVSConnectedTo, "the DVD's video cannot be reconnected: a pin's connection cannot be read"),
    VEK_SOURCE_CODE(ecDSSDVSConnectedFrom, "the DVD's video cannot be reconnected: a pin's source cannot be read"),
    VEK_SOURCE_CODE(ecDSSDVSTo, "the DVD's video cannot be reconnected: the renderer's pin is missing"),
    VEK_SOURCE_CODE(ecDSSDVSFrom, "the DVD's video cannot be reconnected: the decoder's pin is missing"),
    VEK_SOURCE_CODE(ecDSSDVSConnect, "the DVD's video cannot be reconnected"),
    VEK_SOURCE_CODE(ecMFSStartup, "the media session cannot start: the media layer is not there"),
    VEK_SOURCE_CODE(ecMFSCreateSession, "the media session cannot be made"),
    VEK_SOURCE_CODE(ecMFSSessionNull, "the media session cannot be made"),
    VEK_SOURCE_CODE(ecMFSCallback, "the media session cannot call back"),
    VEK_SOURCE_CODE(ecMFSBeginGetEvent, "the media session sends no events"),
    VEK_SOURCE_CODE(ecMFSBeginGetEventInvoke, "the media session sends no events"),
    VEK_SOURCE_CODE(ecMFSEndGetEvent, "an event of the media session cannot be read"),
    VEK_SOURCE_CODE(ecMFSEventNull, "the media session sent an empty event"),
    VEK_SOURCE_CODE(ecMFSEventGetType, "an event of the media session has no type"),
    VEK_SOURCE_CODE(ecMFSEventGetStatus, "an event of the media session has no status"),
    VEK_SOURCE_CODE(ecMFSEventStatus, "the media session failed while playing; the code it came from says why"),
    VEK_SOURCE_CODE(ecMFSEventStatusNoDecryptor, "the movie is enciphered and nothing here can decipher it"),
    VEK_SOURCE_CODE(ecMFSEventStatusCannotConnect, "the movie's streams cannot be connected to their decoders"),
    VEK_SOURCE_CODE(ecMFSCreateSourceResolver, "the media session cannot look for a reader of the movie"),
    VEK_SOURCE_CODE(ecMFSObjectTypeMediaSource, "what opened is not a movie"),
    VEK_SOURCE_CODE(ecMFSSourceNull, "the movie opened as nothing"),
    VEK_SOURCE_CODE(ecMFSCreateTopology, "the movie's playback plan cannot be made"),
    VEK_SOURCE_CODE(ecMFSTopologyNull, "the movie's playback plan cannot be made"),
    VEK_SOURCE_CODE(ecMFSSetTopology, "the media session does not take the movie's playback plan"),
    VEK_SOURCE_CODE(ecMFSCreatePresentationDescriptor, "the movie does not describe its streams"),
    VEK_SOURCE_CODE(ecMFSPresDescNull, "the movie does not describe its streams"),
    VEK_SOURCE_CODE(ecMFSGetStreamDescriptorCount, "the movie does not say how many streams it has"),
    VEK_SOURCE_CODE(ecMFSNoStreams, "the movie has no streams"),
    VEK_SOURCE_CODE(ecMFSGetStreamDescriptor, "a stream of the movie cannot be read"),
    VEK_SOURCE_CODE(ecMFSStreamDescNull, "a stream of the movie cannot be read"),
    VEK_SOURCE_CODE(ecMFSGetMediaTypeHandler, "a stream of the movie does not say what it holds"),
    VEK_SOURCE_CODE(ecMFSMediaTypeHandlerNull, "a stream of the movie does not say what it holds"),
    VEK_SOURCE_CODE(ecMFSGetMajorType, "a stream of the movie is neither picture nor sound"),
    VEK_SOURCE_CODE(ecMFSMajorTypeInvalid, "a stream of the movie is neither picture nor sound"),
    VEK_SOURCE_CODE(ecMFSCreateSourceNode, "a stream of the movie cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSSourceNodeNull, "a stream of the movie cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSSetUnknownSource, "a stream of the movie cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSSetUnknownPresDesc, "a stream of the movie cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSSetUnknownStreamDesc, "a stream of the movie cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSAddSourceNode, "a stream of the movie cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSCreateOutputNode, "the picture or sound output cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSOutputNodeNull, "the picture or sound output cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSSetObject, "the picture or sound output cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSSetObjectNull, "the picture or sound output cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSAddOutputNode, "the picture or sound output cannot join the playback plan"),
    VEK_SOURCE_CODE(ecMFSConnectOutput, "a stream cannot be connected to its output"),
    VEK_SOURCE_CODE(ecMFSCreateAudioRendererActivate, "the sound output cannot be made (no sound device?)"),
    VEK_SOURCE_CODE(ecMFSMediaSink, "the picture output cannot be made"),
    VEK_SOURCE_CODE(ecMFSAddStreamSink, "the picture output cannot take the stream"),
    VEK_SOURCE_CODE(ecMFLMSBinaryType, "the stream file is not of the stream-file kind"),
    VEK_SOURCE_CODE(ecMFLMSBinaryVersion, "the stream file is of a version this system does not read"),
    VEK_SOURCE_CODE(ecMFLMSVersion, "the stream file needs a newer version of this system"),
    VEK_SOURCE_CODE(ecWMSMediaFileDoesNotExist, "the file does not exist"),
    VEK_SOURCE_CODE(ecWMSCreateReader, "the Windows Media reader cannot be made"),
    VEK_SOURCE_CODE(ecWMSReaderCallback, "the Windows Media reader cannot call back"),
    VEK_SOURCE_CODE(ecWMSOpenStream, "the Windows Media reader cannot open it: it is not a movie it reads"),
    VEK_SOURCE_CODE(ecWMSQIReader1, "the Windows Media reader lacks a part it needs"),
    VEK_SOURCE_CODE(ecWMSQIReader2, "the Windows Media reader lacks a part it needs"),
    VEK_SOURCE_CODE(ecWMSQIReader3, "the Windows Media reader lacks a part it needs"),
    VEK_SOURCE_CODE(ecWMSQIHeader3, "the movie's header cannot be read"),
    VEK_SOURCE_CODE(ecWMSQIProfile, "the movie does not describe its streams"),
    VEK_SOURCE_CODE(ecWMSFormatOk, "no picture format of the movie can be decoded here"),
    VEK_SOURCE_CODE(ecWMSOnStatusOpened, "the Windows Media reader failed while opening the movie"),
    VEK_SOURCE_CODE(ecWMSOnStatusError, "the Windows Media reader failed while playing; the code it came from says why"),
    VEK_SOURCE_CODE(ecWMSStreamOpen, "the movie's data cannot be read"),
    VEK_SOURCE_CODE(ecWMSStreamType, "the movie has no picture stream"),
    VEK_SOURCE_CODE(ecWMSStreamNew, "the movie's reading cannot be started (out of memory?)"),
};

#undef VEK_SOURCE_CODE

// What the media layers answer for a movie whose frames are larger than the limit
// (HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)).
constexpr int kMediaOversizedFrames = int(0x80070032u);

// What a movie source's failure means by the media layer's own code, where that says more than the
// step that failed.
struct MediaCodeText {
  uint32_t mForeignCode;
  const char* mMeaning;
};
constexpr MediaCodeText kMediaCodeTexts[] = {
    // HRESULT_FROM_WIN32(ERROR_TIMEOUT): no picture within the bound of the opening, or in a pass.
    {0x800705B4u, "it gives no picture within what may be read to open it (64 MB, or 30 s), or in a whole pass "
                  "through it: the movie is damaged, or its first picture lies too far into it"},
    // The Windows Media reader's codes: no stream it can play, damaged content, no container it plays.
    {0xC00D0026u, "none of its streams can be played: its pictures are damaged, or of a kind no installed "
                  "decoder takes"},
    {0xC00D002Fu, "the movie is damaged"},
    {0xC00D0BB8u, "it is no movie of a kind this system plays (a list or playlist that names other files is "
                  "none: what it names is never opened)"},
};
static_assert(platform::media::kOpeningBytes == int64_t(64) << 20, "the text above names the opening's bound");

// A code of the sources that play movies: the filter graph's, the media session's and the Windows
// Media reader's.
bool IsMovieStatus(uint32_t inCode) {
  const char* name = nullptr;
  for (const SourceStatusText& row : kSourceStatusTexts)
    if (row.mCode == inCode) name = row.mName;
  if (name == nullptr) return false;
  const std::string text(name);
  return text.rfind("ecDSS", 0) == 0 || text.rfind("ecMF", 0) == 0 || text.rfind("ecWMS", 0) == 0;
}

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
  std::string meaning = row != nullptr ? row->mMeaning : "an error of the source";
  const vek::Variant& details = inStatus.GetDetails();
  if (inStatus.GetCode() == ecSourcePictureTooLarge && details.GetType() == vek::Variant::kStringMap) {
    const vek::Variant* width = details.Find("WIDTH");
    const vek::Variant* height = details.Find("HEIGHT");
    if (width && height)
      meaning = vek::gfx::DescribeRefusedImageSize(uint64_t(std::max(width->AsInt(0), 0)),
                                                   uint64_t(std::max(height->AsInt(0), 0)));
  } else if (IsMovieStatus(inStatus.GetCode()) && inStatus.GetForeignCode() == kMediaOversizedFrames) {
    // The media layers answer a movie whose frames are beyond the limit with this code alone.
    meaning = "the movie's frames are larger than " + std::to_string(kMovieMaxWidth) + "x" +
              std::to_string(kMovieMaxHeight) + ", the largest a movie may have";
  } else if (IsMovieStatus(inStatus.GetCode())) {
    for (const MediaCodeText& text : kMediaCodeTexts)
      if (uint32_t(inStatus.GetForeignCode()) == text.mForeignCode) meaning = text.mMeaning;
  }
  return meaning + " (" + codes + ")";
}

}  // namespace lumora
