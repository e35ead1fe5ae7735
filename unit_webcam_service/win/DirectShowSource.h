// A frame source over a DirectShow filter graph: a capture device, a movie file or a DVD rendered
// into video renderers of the source's own, one per view. The graph is built from the option
// records' graph configurations (a small language of filter, renderer, device and pin operations,
// tried record by record until one yields a video stream), the capture device's format is chosen
// to fit the locator's request, and the views' layout is read from the streams found.
//
// Every change of the graph runs on the source's command thread, which takes posted commands in
// order; an event thread turns the graph's notifications into state and commands. A source made
// without its command thread (tests) can run the building steps and commands one by one.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/CBaseRenderer.h"
#include "platform/dshow/CBaseVideoRenderer.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/DvdInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/DVDSource.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/sources/SubtitleProvider.h"
#include "unit_webcam_service/sources/SubtitleSource.h"
#include "unit_webcam_service/win/DSSCallback.h"
#include "unit_webcam_service/win/DSSCommandQueue.h"
#include "unit_webcam_service/win/DSSFrameReader.h"
#include "unit_webcam_service/win/DSSVideoRenderer.h"
#include "unit_webcam_service/win/DSSVideoRendererObserver.h"
#include "unit_webcam_service/win/DVDNavigation.h"
#include "unit_webcam_service/win/DecoderDeinterlace.h"
#include "unit_webcam_service/win/RendererConfig.h"
#include "vek/Status.h"
#include "vek/Thread.h"

#include <atomic>
#include <map>
#include <vector>

namespace platform::ks {
struct VIDEO_STREAM_CONFIG_CAPS;
}

namespace lumora {

// The private property set of the transform plug-in and of cameras that support it.
inline constexpr platform::com::GUID kPrivatePropertySet = platform::com::MakeGuid("2FE37F73-7FE3-464C-8B13-D6C445D23698");

// The graph-building lock shared by every DirectShow source of the process.
vek::Mutex& GraphBuildMutex();

// The command types of the command thread.
enum DSSCommandType : int {
  kDSSSetRate = 1,
  kDSSSeek = 2,
  kDSSSetVolume = 3,
  kDSSClose = 4,
  kDSSFollowPosition = 5,
  kDSSTeardown = 6,
  kDSSPlayChapter = 7,
  kDSSSelectUpperButton = 8,
  kDSSSelectLowerButton = 9,
  kDSSSelectLeftButton = 10,
  kDSSSelectRightButton = 11,
  kDSSActivateButton = 12,
  kDSSActivateAtPosition = 13,
  kDSSSelectAtPosition = 14,
  kDSSShowTitleMenu = 15,
  kDSSShowRootMenu = 16,
  kDSSShowChapterMenu = 17,
  kDSSShowSubpictureMenu = 18,
  kDSSShowAudioMenu = 19,
  kDSSShowAngleMenu = 20,
  kDSSSetInputSettings = 21,
  kDSSSelectSubpicture = 22,
  kDSSRefreshDuration = 23,
  kDSSRestartCapture = 24,
};

template <class T>
class DirectShowSource : public AnimatedSourceImpl,
                         public MovieSource,
                         public DVDSource,
                         public SubtitleSource,
                         public DSSVideoRendererObserver {
public:
  using Renderer = DSSVideoRenderer<T>;

  // With inStartCommandThread the command thread starts at once and builds the graph.
  explicit DirectShowSource(const SourceURI& inLocator, bool inStartCommandThread = true);
  ~DirectShowSource() override;

  // Graph construction, in the order the command thread runs it.
  void ReadLocatorOptions();
  // The graph and its control, seeking and event interfaces (the first step of ConstructGraph).
  bool CreateGraph();
  void ConstructGraph();
  void DetectStreamLayout();
  void TeardownGraph();
  bool EnsureGraphBuilderCallback();

  // The graph configuration.
  bool ConstructCustomGraph();
  bool DoConstructCustomGraph(const vek::Variant& inRecord, vek::Status& ioStatus, bool& outAllowFallback);
  bool CustomGraphFromConfig(const vek::Variant& inConfig, vek::Status& ioStatus);
  bool AddFilterFromRecord(const vek::Variant& inFilter, vek::Status& ioStatus);
  bool AddVideoRenderers(int inCount);
  platform::dshow::IPin* ResolvePin(const vek::Variant& inReference, bool inOutput);
  void CleanUpGraph(const std::vector<platform::dshow::IBaseFilter*>& inSnapshot, bool inSuccess);
  void InsertTransformFilter();
  bool UpstreamFilterOfFirstRenderer(platform::dshow::IBaseFilter** outFilter);
  void ApplyDecoderDeinterlace(int inMode);
  bool DecoderDeinterlaceDiffers(int inMode);

  // Fix-ups after the graph is built: the source's YUY2 renderers reconnected in planar 4:2:0
  // where the stream allows it (false when a reconnection failed), Dolby audio moved from one
  // outside decoder to two others, and an outside stereo decoder taken out of the chain when the
  // source knows its own two-view layout or shows subtitles (whether the status is still OK).
  bool ReconnectRenderersAsYV12();
  bool AdjustDecoders(vek::Status& ioStatus);
  // The graph builder's question while it picks filters: E_FAIL refuses one.
  platform::com::HRESULT OnSelectedFilter(platform::dshow::IMoniker* inMoniker);

  // DVDs: the decoders and the layout follow the disc's input settings.
  void ApplyDVDInputSettings();
  DVDNavigation& GetDVDNavigation() { return mDVD; }

  // Movie subtitles: the file beside the movie.
  bool LoadSubtitles();

  // Capture devices and their formats.
  // outNoMatch: set when the record's search matches no device, so nothing was tried.
  bool AddDeviceFromRecord(const vek::Variant& inRecord, bool* outNoMatch = nullptr);
  bool MatchDevice(platform::dshow::IMoniker* inMoniker, const vek::Variant& inRecord, const vek::MBString& inBestPath,
                   int inIndex, platform::dshow::IBaseFilter** outFilter, vek::MBString& outName);
  static bool IsDeviceAllowed(platform::dshow::IMoniker* inMoniker);
  static bool IsFilterClassAllowed(const platform::com::CLSID& inClsid);
  void NegotiateCaptureFormat(platform::dshow::IBaseFilter* inDevice);
  void RestartWithCaptureFormat();
  bool ApplyRequestedFps(platform::ks::AM_MEDIA_TYPE* ioType, const platform::ks::VIDEO_STREAM_CONFIG_CAPS& inCaps);
  void PropagateRendererConfig();

  // Property forwarding to the filter in front of the first renderer.
  bool SetProperty(uint32_t inId, const vek::Variant& inValue) override;
  vek::Variant GetPropertyOrDefault(uint32_t inId) override;
  vek::Variant GetPropertyValue(uint32_t inId, const vek::Variant& inArgument) override;
  bool IsPropertySet(uint32_t inId, int inKinds) override;

  // FrameSource, answered from the renderers.
  void Shutdown() override;
  bool IsNotDVD() override { return !mIsDVD; }
  bool HasDecoderStereoInterface() override;
  MovieSource* AsMovieSource() override { return this; }
  AnimatedSource* AsAnimatedSource() override { return this; }
  DVDSource* AsDVDSource() override { return mIsDVD ? this : nullptr; }
  SubtitleSource* AsSubtitleSource() override { return mSubtitlesLoaded ? this : nullptr; }
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override { return mReader.GetFormat(outDescriptor); }
  int GetLatestFrameNumber() override { return mReader.GetLatestFrameNumber(); }
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override { return mReader.ReadViews(outViews); }
  void ReleaseFrame() override { mReader.ReleaseFrame(); }
  bool GetFrame(vek::gfx::Image& outImage) override { return mReader.GetFrame(outImage); }
  std::vector<vek::MBString> GetInfoLines() override { return mReader.GetInfoLines(); }

  // AnimatedSource: the graph keeps the timeline; these post commands or read what they left.
  void SetRate(double inRate) override;
  void Seek(const vek::MediaPosition& inPosition) override;
  vek::MediaPosition GetPosition() override;
  bool IsAtEnd() override;
  bool CanSeek() override;

  // MovieSource
  void SetVolume(double inVolume) override;
  bool GetMovieInfo(FrameStatistics& outStatistics) override { return mReader.GetMovieInfo(outStatistics); }
  bool GetStreamInfo(PinConnectionInfo& outInfo) override { return mReader.GetStreamInfo(outInfo); }
  void SetZeroCopy(bool inZeroCopy) override { mReader.SetZeroCopy(inZeroCopy); }
  bool GetBufferState(int& outOutstanding, int& outCount) override {
    return mReader.GetBufferState(outOutstanding, outCount);
  }
  bool GetBufferingProgress(double&, vek::Duration&) override { return false; }

  // SubtitleSource
  bool GetSubtitle(vek::MBString& outText) override;
  void SetDelay(const vek::MediaPosition& inDelay) override;

  // DVDSource
  DVDSettings* GetSettings() override { return &mDVD.GetSettings(); }
  void SetInputSettings(int inSettings) override;
  bool AddBookmark() override;
  int GetBookmarkCount() override { return mDVD.GetBookmarkCount(); }
  bool RestoreBookmark(int inIndex) override;
  bool HasButtons() override { return mDVD.mButtonCount > 0; }
  void SelectUpperButton() override;
  void SelectLowerButton() override;
  void SelectLeftButton() override;
  void SelectRightButton() override;
  void ActivateAtPosition(double inX, double inY) override;
  void ActivateButton() override;
  void SelectAtPosition(double inX, double inY) override;
  void ShowTitleMenu() override;
  void ShowRootMenu() override;
  void ShowChapterMenu() override;
  void ShowSubpictureMenu() override;
  void ShowAudioMenu() override;
  void ShowAngleMenu() override;
  int GetChapterCount() override { return mDVD.mChapterCount; }
  int GetCurrentChapter() override;
  void PlayChapter(int inChapter) override;
  std::vector<DVDSubpictureEntry> GetSubpictureStreams(int& outCurrent) override;
  void SelectSubpicture(int inStream) override;
  vek::MBString GetDirectory() override { return mDVDDirectory; }

  // DSSVideoRendererObserver
  void OnNewFrame() override;
  bool MayDropField() override;
  void OnPinPropertySet() override;

  // Stops a wait for the graph-building lock.
  void RequestStop() { mStopRequested = true; }

  // The command thread's side.
  void PostCommand(int inType, const vek::Variant& inArgument = vek::Variant(), bool inCoalesce = false);
  void PostCommand(int inType, const vek::MediaPosition& inPosition);
  void RunCommand(const DSSCommand& inCommand);
  // Initialisation: subtitles, options, graph, first seek and the running or failed state.
  void Initialise();
  // The frame rate and duration from the graph, once the graph runs commands.
  void PrepareTiming();
  // The duration again (a length change, or the periodic refresh of growing recordings).
  void RefreshDuration();
  // The graph's state once settled, asked up to inTries times for 100 ms; -1 when not ready or
  // still changing.
  int WaitForGraphState(int inTries);
  // Handles one graph event as the event thread does (the caller releases its parameters).
  void HandleGraphEvent(long inCode, platform::com::LONG_PTR inParam1, platform::com::LONG_PTR inParam2);
  DSSCommandQueue& GetCommandQueue() { return mCommands; }
  bool IsEventThreadRunning() const { return mEventThreadRunning.load(); }

  // State, for the command thread and tests.
  const vek::Status& GetStatus() const { return mStatus; }
  vek::Status& GetStatus() { return mStatus; }
  const RendererConfig& GetRendererConfig() const { return mRendererConfig; }
  void SetRendererConfig(const RendererConfig& inConfig) { mRendererConfig = inConfig; }
  const std::string& GetLayoutText() const { return mLayoutText; }
  const vek::Variant& GetLocatorOptions() const { return mLocatorOptions; }
  platform::dshow::IGraphBuilder* GetGraph() const { return mGraphBuilder.Get(); }
  const std::vector<Renderer*>& GetRenderers() const { return mRenderers; }
  const std::map<vek::MBString, vek::MBString>& GetAliases() const { return mAliases; }
  const std::map<vek::MBString, int>& GetDeinterlaceModes() const { return mDeinterlaceModes; }
  int GetCurrentRecord() const { return mCurrentRecord; }
  bool HoldsGraphMutex() const { return mHoldsGraphMutex; }
  bool IsDVD() const { return mIsDVD; }
  uint32_t GetRotCookie() const { return mRotCookie; }
  bool AreSubtitlesLoaded() const { return mSubtitlesLoaded; }

  // DVD navigation behind the commands and events, for a source that plays a DVD: the seek and
  // position commands and commands 7 to 22, and the DVD part of the DVD events (the wake and the
  // failed state follow from the event table).
  void RunDVDCommand(const DSSCommand& inCommand);
  void HandleDVDEvent(long inCode, platform::com::LONG_PTR inParam1, platform::com::LONG_PTR inParam2);
  void DVDPlayForwards(double inRate);
  void CancelDVDTimers();
  void ScheduleDVDTick();

private:
  void CommandThreadMain();
  void EventThreadMain();
  bool StartEventThread();
  // Raises the event thread's stop request and wakes it.
  void RequestEventThreadStop();
  bool WaitForGraphTurn();
  void ApplyRate(double inRate);
  void ApplySeek(const vek::MediaPosition& inPosition);
  void ApplyVolume(double inVolume);
  void FollowPosition();
  void ScheduleDurationRefresh();
  void PostDurationRefresh();
  void NotifyIfFailed();
  void ReleaseGraphMutex();
  std::vector<platform::dshow::IBaseFilter*> SnapshotFilters();
  void RemoveRenderer(platform::dshow::IBaseFilter* inFilter);
  void SetUpDVD(vek::Status& ioStatus);
  // DVD seeking and stepping (commands 2 and 5), the title's time and subpictures after a
  // navigation event, and the tick that keeps still pictures refreshing.
  void DVDSeek(const vek::MediaPosition& inPosition);
  void DVDFollowPosition();
  void RefreshDVDTitle();
  void DVDTick();
  // The DVD input settings say interleaved rows, which decides the decoders' deinterlace values.
  bool DVDInputInterleaved() const;
  // Takes the first renderer's input pin and its peer and parts them; false when either is missing.
  bool DetachFirstRenderer(platform::com::ComPtr<platform::dshow::IPin>& outInput,
                           platform::com::ComPtr<platform::dshow::IPin>& outUpstream);
  // The filter whose properties are forwarded, with a property-set interface; false when none.
  bool ForwardTarget(platform::com::ComPtr<platform::ks::IKsPropertySet>& outSet);

  vek::Status mStatus;
  std::atomic<bool> mStopRequested{false};

  DSSCommandQueue mCommands;
  bool mHasCommandThread = false;
  vek::Duration mSeekTarget;
  std::atomic<bool> mEndReached{false};
  double mRateSent = 1.0;
  std::atomic<int> mNavigationFrameCount{0};
  int mDurationRefreshKey = 0;
  double mDurationRefreshPeriod = 1000.0;
  std::atomic<int> mProhibitedOperations{0};
  std::atomic<bool> mTitleTimeKnown{false};
  std::atomic<int> mDVDStepping{-1};
  vek::SubtitleProvider mSubtitles;
  bool mSubtitlesLoaded = false;

  // The event thread waits on the graph's event handle with its own reference to the events.
  platform::com::ComPtr<platform::dshow::IMediaEventEx> mEventSource;
  const platform::sync::Handle* mEventHandle = nullptr;
  std::atomic<bool> mEventThreadRunning{false};
  std::atomic<bool> mEventStopRequest{false};
  bool mHoldsGraphMutex = false;

  platform::com::ComPtr<platform::dshow::IGraphBuilder> mGraphBuilder;
  platform::com::ComPtr<platform::dshow::IMediaControl> mMediaControl;
  platform::com::ComPtr<platform::dshow::IMediaSeeking> mMediaSeeking;
  platform::com::ComPtr<platform::dshow::IMediaEventEx> mMediaEvent;
  uint32_t mRotCookie = 0;

  std::map<vek::MBString, vek::MBString> mAliases;
  std::vector<platform::dshow::IBaseFilter*> mPersistentFilters;  // not referenced
  std::map<vek::MBString, int> mDeinterlaceModes;

  platform::com::ComPtr<platform::dshow::IDvdControl2> mDvdControl;
  platform::com::ComPtr<platform::dshow::IDvdInfo2> mDvdInfo;
  std::atomic<bool> mIsDVD{false};
  vek::MBString mDVDDirectory;
  DVDNavigation mDVD;
  std::atomic<bool> mReplacingAudioDecoder{false};

  vek::MediaPosition mSubtitleDelay;

  DecoderDeinterlaceSettings mSavedDecoderSettings;
  bool mDecoderSettingsSaved = false;

  // The renderers in view order, the connection listing and the graph-ready flag.
  DSSFrameReader<T> mReader;
  std::vector<Renderer*> mRenderers;  // the graph owns them

  DSSCallback<T>* mCallback = nullptr;  // one reference while held
  RendererConfig mRendererConfig;
  std::string mLayoutText;
  vek::Variant mLocatorOptions{vek::Variant::kStringMap};
  int mCurrentRecord = -1;

  // Last, so that they end before the fields their threads use go.
  vek::Thread mEventThread{3000};
  vek::Thread mCommandThread{3000};
};

// A new source over the locator (the frame-source part), or null.
FrameSource* CreateDirectShowSource(const SourceURI& inLocator);
// Makes the source factory create the class "DirectShow" with CreateDirectShowSource.
void RegisterDirectShowSource();

extern template class DirectShowSource<platform::dshow::CBaseRenderer>;
extern template class DirectShowSource<platform::dshow::CBaseVideoRenderer>;

}  // namespace lumora
