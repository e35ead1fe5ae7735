// The user's choices for the processed camera, kept under Software\Vek\LumoraVistaro\ of the
// current user's registry (the console user's hive while the caller impersonates that user), each
// value named after its field. A settings program edits them and announces each change through
// the shared change counter; the service reloads when the counter moved.
#pragma once

#include "platform/sync/Handle.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

class WebcamSettings {
public:
  // The key of the record, in the current-user scope and the 32-bit view.
  static constexpr const char16_t* kKey = u"Software\\Vek\\LumoraVistaro\\";
  // The format version that Save always stores.
  static constexpr int kCurrentVersion = 2;

  // Every field at its default; BackgroundURI's default is read from the local machine.
  WebcamSettings();
  WebcamSettings(const WebcamSettings&) = default;
  // Member-wise, the changed names and the change id included.
  WebcamSettings& operator=(const WebcamSettings&) = default;

  // Every stored field into the string-keyed map under its name; Version always as 2.
  void ToVariant(vek::Variant& outMap) const;
  // Each field of the table in order from its entry, the current value being the default; the
  // names of the values that changed are listed in order.
  void FromVariant(const vek::Variant& inMap);
  bool IsChanged(const std::string& inName) const;
  const std::vector<std::string>& GetChangedNames() const { return mChangedNames; }
  // Takes the source's change id and values; the changed names then list where this record
  // differed from the source. The next LoadWhenChanged reads.
  void CopyFrom(const WebcamSettings& inSource);

  // Notes the change counter, reads the key, then brings older versions up to date (saving them).
  void Load();
  // Load, unless nothing it reads can have moved since this record's last Load: the counter is
  // where it was and the key's last-write time in the current user's hive is the same. Skipped,
  // the record lists no changed names. A caller that now reads another user's hive must Load.
  // True when it read.
  bool LoadWhenChanged();
  // Writes every value under the key (failures are not reported), then announces the change
  // through the counter (which does nothing in service mode, so the service never wakes itself).
  void Save() const;

  // The counter has moved since the last Load.
  bool IsStale() const;
  // The counter's event, or null when it has none (a caller must not wait then).
  const platform::sync::Handle* GetChangeEvent() const;
  int32_t GetChangeId() const { return mChangeId; }

  // The name of the process's change counter.
  static constexpr const char* kChangeCounterName = "WebcamSettingsChangeID";

  // The stored fields, in declaration order.
  vek::MBString mForegroundURI;
  vek::MBString mBackgroundURI;
  bool mReplaceBackground = true;
  bool mFilterBackground = true;
  bool mBlurBackground = false;
  vek::MBString mBackgroundFilter;
  int mAlgorithm = 0;
  int mAlgorithmRS = 2;
  int mWidth = 0;
  int mHeight = 0;
  double mFPS = 0.0;  // not above 0.001: not set
  bool mUseDepth = true;
  int mQuality = -1;  // negative: the service's default quality
  int mEdgeSmoothing = 2;
  int mSmartBlurRadius = 7;
  int mVersion = 0;
  vek::MBString mLastActive;

private:
  std::vector<std::string> mChangedNames;
  int32_t mChangeId = -1;
  // The key's last-write time noted by the last Load, before it read.
  uint64_t mKeyWriteTime = 0;
  bool mLoaded = false;
};

}  // namespace lumora
