#include "unit_webcam_service/service/WebcamSettings.h"

#include "vek/Registry.h"
#include "vek/SharedChangeCounter.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// One stored value: its name and the member that holds it (exactly one pointer is set).
struct Field {
  const char* mName;
  vek::MBString WebcamSettings::*mText;
  bool WebcamSettings::*mBool;
  int WebcamSettings::*mInt;
  double WebcamSettings::*mDouble;
};

constexpr Field Text(const char* inName, vek::MBString WebcamSettings::*inMember) {
  return {inName, inMember, nullptr, nullptr, nullptr};
}
constexpr Field Bool(const char* inName, bool WebcamSettings::*inMember) {
  return {inName, nullptr, inMember, nullptr, nullptr};
}
constexpr Field Int(const char* inName, int WebcamSettings::*inMember) {
  return {inName, nullptr, nullptr, inMember, nullptr};
}
constexpr Field Double(const char* inName, double WebcamSettings::*inMember) {
  return {inName, nullptr, nullptr, nullptr, inMember};
}

// The value names in the order every conversion walks them.
const Field kFields[] = {
    Text("ForegroundURI", &WebcamSettings::mForegroundURI),
    Text("BackgroundURI", &WebcamSettings::mBackgroundURI),
    Bool("ReplaceBackground", &WebcamSettings::mReplaceBackground),
    Bool("FilterBackground", &WebcamSettings::mFilterBackground),
    Bool("BlurBackground", &WebcamSettings::mBlurBackground),
    Text("BackgroundFilter", &WebcamSettings::mBackgroundFilter),
    Int("Algorithm", &WebcamSettings::mAlgorithm),
    Int("AlgorithmRS", &WebcamSettings::mAlgorithmRS),
    Int("Width", &WebcamSettings::mWidth),
    Int("Height", &WebcamSettings::mHeight),
    Double("FPS", &WebcamSettings::mFPS),
    Bool("UseDepth", &WebcamSettings::mUseDepth),
    Int("Quality", &WebcamSettings::mQuality),
    Int("Version", &WebcamSettings::mVersion),
    Text("LastActive", &WebcamSettings::mLastActive),
    Int("EdgeSmoothing", &WebcamSettings::mEdgeSmoothing),
    Int("SmartBlurRadius", &WebcamSettings::mSmartBlurRadius),
};

// One counter per process, made on first use (after the service has chosen service mode) and kept
// until the process ends.
vek::SharedChangeCounter& ChangeCounter() {
  static vek::SharedChangeCounter counter{vek::MBString(std::string(WebcamSettings::kChangeCounterName))};
  return counter;
}

}  // namespace

WebcamSettings::WebcamSettings()
    : mForegroundURI(std::string("capture:")),
      mBackgroundURI(vek::RegistryGetString(vek::kRegistryLocalMachine,
                                            vek::MBString(std::u16string(kKey) + u"BackgroundURI"), true,
                                            vek::kRegistryView32)),
      mBackgroundFilter(std::string("Rebalance")) {}

void WebcamSettings::ToVariant(vek::Variant& outMap) const {
  if (outMap.GetType() != vek::Variant::kStringMap) outMap = vek::Variant(vek::Variant::kStringMap);
  for (const Field& field : kFields) {
    vek::Variant& entry = outMap[field.mName];
    if (field.mText) {
      entry = this->*field.mText;
    } else if (field.mBool) {
      entry = this->*field.mBool;
    } else if (field.mInt == &WebcamSettings::mVersion) {
      entry = kCurrentVersion;
    } else if (field.mInt) {
      entry = this->*field.mInt;
    } else {
      entry = this->*field.mDouble;
    }
  }
}

void WebcamSettings::FromVariant(const vek::Variant& inMap) {
  mChangedNames.clear();
  for (const Field& field : kFields) {
    const vek::Variant& entry = inMap[field.mName];
    bool changed = false;
    if (field.mText) {
      vek::MBString& value = this->*field.mText;
      const std::string current = value.ToUTF8();
      vek::MBString read(std::string(entry.AsString(current.c_str())));
      changed = read.GetWide() != value.GetWide();
      value = std::move(read);
    } else if (field.mBool) {
      bool& value = this->*field.mBool;
      const bool read = entry.AsBool(value);
      changed = read != value;
      value = read;
    } else if (field.mInt) {
      int& value = this->*field.mInt;
      const int read = entry.AsInt(value);
      changed = read != value;
      value = read;
    } else {
      double& value = this->*field.mDouble;
      const double read = entry.AsDouble(value);
      changed = read != value || std::isnan(read) || std::isnan(value);
      value = read;
    }
    if (changed) mChangedNames.emplace_back(field.mName);
  }
}

bool WebcamSettings::IsChanged(const std::string& inName) const {
  return std::find(mChangedNames.begin(), mChangedNames.end(), inName) != mChangedNames.end();
}

void WebcamSettings::CopyFrom(const WebcamSettings& inSource) {
  mChangeId = inSource.mChangeId;
  mLoaded = false;
  vek::Variant values(vek::Variant::kStringMap);
  inSource.ToVariant(values);
  FromVariant(values);
}

void WebcamSettings::Load() {
  mChangeId = int32_t(ChangeCounter().GetValue());
  // Noted before the read, so a write that lands during it moves the time again.
  mKeyWriteTime = vek::RegistryKeyWriteTime(vek::kRegistryCurrentUser, vek::MBString(kKey), vek::kRegistryView32);
  mLoaded = true;
  vek::Variant values;
  if (vek::RegistryReadValue(vek::kRegistryCurrentUser, vek::MBString(kKey), values, vek::kRegistryView32))
    FromVariant(values);
  switch (mVersion) {
    case 0:
      // Version 0 stored 80 for the default quality.
      if (mQuality == 80) mQuality = -1;
      Save();
      break;
    case 1:
      // Version 1 allowed no smoothing by default.
      if (mEdgeSmoothing == 0) mEdgeSmoothing = 2;
      Save();
      break;
    default: break;
  }
}

bool WebcamSettings::LoadWhenChanged() {
  if (!mLoaded || IsStale() ||
      vek::RegistryKeyWriteTime(vek::kRegistryCurrentUser, vek::MBString(kKey), vek::kRegistryView32) !=
          mKeyWriteTime) {
    Load();
    return true;
  }
  mChangedNames.clear();
  return false;
}

void WebcamSettings::Save() const {
  vek::Variant values(vek::Variant::kStringMap);
  ToVariant(values);
  vek::RegistryWriteTree(vek::kRegistryCurrentUser, vek::MBString(kKey), values, -1, false, true, vek::kRegistryView32);
  ChangeCounter().Increment();
}

bool WebcamSettings::IsStale() const { return int32_t(ChangeCounter().GetValue()) != mChangeId; }

const platform::sync::Handle* WebcamSettings::GetChangeEvent() const { return ChangeCounter().GetEvent(); }

}  // namespace lumora
