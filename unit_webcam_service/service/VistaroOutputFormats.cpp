#include "unit_webcam_service/service/VistaroOutputFormats.h"

#include "unit_webcam_driver/protocol/MaxResolution.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_service/service/OutputFormats.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"

#include <climits>
#include <cstdlib>
#include <limits>
#include <new>

namespace lumora {

using namespace platform::com;

namespace {

AppDefaultsEntry ReadEntry(const std::string& inName, const vek::Variant& inValues) {
  AppDefaultsEntry entry;
  entry.mName = vek::MBString(inName);
  entry.mAllowBGR = inValues["AllowBGR"].AsBool(entry.mAllowBGR);
  entry.mAllowBGRA = inValues["AllowBGRA"].AsBool(entry.mAllowBGRA);
  entry.mAllowYUY2 = inValues["AllowYUY2"].AsBool(entry.mAllowYUY2);
  entry.mAllowI420 = inValues["AllowI420"].AsBool(entry.mAllowI420);
  entry.mDefaultWidth = inValues["DefaultWidth"].AsInt(entry.mDefaultWidth);
  entry.mDefaultHeight = inValues["DefaultHeight"].AsInt(entry.mDefaultHeight);
  entry.mDefaultFPS = inValues["DefaultFPS"].AsDouble(entry.mDefaultFPS);
  return entry;
}

// |value|, with the one int that has no positive counterpart held at INT_MAX.
int32_t Magnitude(int inValue) { return inValue == INT_MIN ? INT_MAX : std::abs(inValue); }

}  // namespace

VistaroOutputFormats::VistaroOutputFormats()
    : mSmallestOfferedSize(GetSmallestSize()), mDefaultMaxSize(lumora::GetDefaultMaxSize()) {}

void VistaroOutputFormats::LoadAppDefaults() {
  std::vector<AppDefaultsEntry> entries;
  entries.emplace_back();
  vek::Variant applications;
  if (vek::RegistryReadValue(vek::kRegistryLocalMachine, vek::MBString(kAppDefaultsKey), applications) &&
      applications.GetType() == vek::Variant::kStringMap) {
    for (const auto& [name, values] : applications.GetStringMap()) {
      // Only sub-keys are applications; a value lying directly under the key is not.
      if (values.GetType() != vek::Variant::kStringMap) continue;
      entries.push_back(ReadEntry(name, values));
    }
  }
  mEntries.swap(entries);
}

bool VistaroOutputFormats::BuildFormatLists() {
  if (mEntries.empty()) LoadAppDefaults();
  try {
    ApplicationFormatLists payload;
    for (const AppDefaultsEntry& entry : mEntries) payload.Add(BuildFormatList(entry));
    mPayload.Swap(payload);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool VistaroOutputFormats::SendFormatLists(platform::ks::IKsPropertySet* inPropertySet) const {
  if (!inPropertySet || mPayload.GetCount() == 0) return false;
  std::vector<uint8_t> bytes;
  if (!NT_SUCCESS(EncodePayload(mPayload, bytes)) || bytes.size() > std::numeric_limits<DWORD>::max()) return false;
  return SUCCEEDED(inPropertySet->Set(VistaroPropertySet, VISTARO_PROPERTY_FORMAT_LISTS, nullptr, 0, bytes.data(),
                                      DWORD(bytes.size())));
}

bool VistaroOutputFormats::SendMaxResolution(platform::ks::IKsPropertySet* inPropertySet,
                                             const WebcamSettings& inSettings) const {
  PackedSize size = MakeSize(Magnitude(inSettings.mWidth), Magnitude(inSettings.mHeight));
  if (SizeLess(size, mSmallestOfferedSize)) size = mDefaultMaxSize;
  if (!inPropertySet) return false;
  const MaxResolution payload{SizeWidth(size), SizeHeight(size)};
  std::vector<uint8_t> bytes;
  if (!NT_SUCCESS(EncodePayload(payload, bytes))) return false;
  return SUCCEEDED(inPropertySet->Set(VistaroPropertySet, VISTARO_PROPERTY_MAX_RESOLUTION, nullptr, 0, bytes.data(),
                                      DWORD(bytes.size())));
}

void VistaroOutputFormats::OnCameraOpened() {
  mSmallestOfferedSize = GetSmallestSize();
  mDefaultMaxSize = lumora::GetDefaultMaxSize();
}

}  // namespace lumora
