// The per-media information kept next to a media file in its hidden ".Lumora" folder: the stereo
// layout the user chose, depth presets, per-frame depth or parallax values at key frames, markers,
// thumbnails of key frames, and an undo history of earlier states.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumora {

class MediaSidecar {
public:
  enum State : int32_t {
    kStateNone = 0,
    kStateDepth = 1,     // per-frame scene depth and in-front values apply
    kStateParallax = 2,  // per-frame parallax applies
    kStateNoDocument = 3,
  };
  static constexpr int kPresetCount = 5;

  struct Values {
    double mSceneDepth = 0.0;
    double mInFront = 0.0;
    double mParallax = 0.0;
  };
  struct KeyFrame {
    Values mValues;
    int32_t mPreset = 0;  // 0 to 4: follows that preset; -1: its own values
  };

  MediaSidecar();

  // Defaults for the media (or sidecar) path.
  void Reset(const vek::Path& inPath, bool inIsSidecarPath);
  static vek::Path SidecarPathFor(const vek::Path& inPath, bool inIsSidecarPath);
  bool Load(const vek::Path& inPath, bool inIsSidecarPath);
  // Reads the text of the document at a sidecar path; false when it cannot be had.
  using DocumentReader = std::function<bool(const vek::Path& inSidecarPath, std::string& outText)>;
  // Load from the text inRead gives, for a caller that opens files on another user's behalf: the
  // document's include directives are not followed (they would be opened by path).
  bool Load(const vek::Path& inPath, bool inIsSidecarPath, const DocumentReader& inRead);
  // An empty path writes to the sidecar's own location.
  bool Save(const vek::Path& inPath, bool inIsSidecarPath);

  // Undo history.
  bool Backup();
  bool Undo();
  bool Redo();
  bool RestoreBackup(const std::string& inTimestamp);
  std::string GetBackupFolder();

  // Thumbnails: 72 x 48 RGB, the picture fitted inside and centred on black.
  static constexpr int kThumbnailWidth = 72;
  static constexpr int kThumbnailHeight = 48;
  std::string GetThumbsBase() const;
  bool SaveThumbnail(int inFrame, const vek::gfx::Image& inImage);
  static vek::gfx::Image MakeThumbnail(const vek::gfx::Image& inImage);

  // Key frames.
  bool AddKeyFrame(int inFrame);
  bool RemoveKeyFrames(int inAfterOrdinal, int inBeforeOrdinal);
  bool SetFramePreset(int inFrame, int inPreset);
  bool ApplyPresetToKeyFrames(int inFromOrdinal, int inToOrdinal, int inPreset);
  bool SetFrameDepth(int inFrame, double inSceneDepth, double inInFront);
  bool SetFrameParallax(int inFrame, double inParallax);
  int KeyFrameFor(int inFrame) const;

  // Modes.
  void SetDepthMode();
  void SetParallaxMode();

  // Presets.
  bool SetPresetSceneDepth(double inValue, int inPreset);
  bool SetPresetInFront(double inValue, int inPreset);
  bool SetPresetParallax(double inValue, int inPreset);
  double GetPresetSceneDepth(int inPreset) const;
  double GetPresetInFront(int inPreset) const;
  double GetPresetParallax(int inPreset) const;

  // Markers.
  bool AddMarker(int inFrame);
  void GetMarkers(vek::Variant& outMarkers) const;
  int NextMarker(int inFrame) const;
  int PrevMarker(int inFrame) const;
  int GetMarkerChangeId() const { return mMarkerChangeId; }

  // Queries.
  bool GetFrameEntry(int inFrame, double& outSceneDepth, double& outInFront);
  bool GetFrameParallax(int inFrame, double& outParallax);
  int GetFramePreset(int inFrame);
  int NextKeyFrame(int inFrame);
  int GetFrameBeforeKeyFrame(int inFrame);
  void GetDepthParams(vek::Variant& outParams) const;
  int GetDataChangeId();

  // Layouts.
  vek::gfx::StereoLayout GetLayout() const { return mLayout; }
  void SetLayout(const vek::gfx::StereoLayout& inLayout) { mLayout = inLayout; }
  vek::gfx::StereoLayout GetStoredLayout() const { return mStoredLayout; }
  void SetStoredLayout(const vek::gfx::StereoLayout& inLayout) { mStoredLayout = inLayout; }

  int GetState() const { return mState; }
  bool IsFrameBased() const { return mFrameBased; }
  const vek::Path& GetPath() const { return mPath; }
  const std::vector<std::string>& GetBackups() const { return mBackups; }
  int GetBackupIndex() const { return mBackupIndex; }

  // The clock that names backups (seconds since the epoch, read as local time); null restores
  // the real one.
  static void SetClockForTesting(std::function<std::time_t()> inClock);

private:
  // Runs an edit of the per-frame data between the two backups that surround every edit.
  template <typename Edit>
  bool EditFrameData(Edit inEdit);
  void Rebuild();
  // Takes the values of a read document; false when it is no document.
  bool FromDocument(const vek::Variant& inDocument);
  // The entry that holds the frame's row, or null outside the table.
  const KeyFrame* RowFor(int inFrame) const;
  KeyFrame& EntryAtKeyFrameFor(int inFrame);
  bool PresetIndexValid(int inPreset) const { return inPreset >= 0 && inPreset < kPresetCount; }
  std::string SidecarFolder() const;
  std::string MediaFileName() const;
  bool WriteDocument(const vek::Path& inTarget, bool inMakeFolder) const;
  static bool SaveThumbnailFile(const vek::gfx::Image& inImage, const vek::Path& inPath);

  int32_t mState = kStateNone;
  vek::Path mPath;
  std::vector<std::string> mBackups;
  int32_t mBackupIndex = 0;
  bool mFrameBased = false;
  Values mPresets[kPresetCount];
  std::map<int32_t, KeyFrame> mKeyFrames;
  std::set<int32_t> mMarkers;
  int32_t mInterpVersion = 0;
  int32_t mTableFirst = 0;
  int32_t mTableEnd = 0;
  bool mDirty = false;
  int32_t mDataChangeId = 0;
  int32_t mMarkerChangeId = 0;
  vek::gfx::StereoLayout mLayout;
  vek::gfx::StereoLayout mLayoutUnrestricted;
  vek::gfx::StereoLayout mStoredLayout;
};

}  // namespace lumora
