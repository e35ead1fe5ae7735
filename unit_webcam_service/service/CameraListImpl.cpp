#include "unit_webcam_service/service/CameraListImpl.h"
#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/realsense/RealSenseRuntime.h"
#include "platform/scm/ServiceControl.h"
#include "unit_webcam_service/service/CameraItemImpl.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "vek/Diagnostics.h"
#include "vek/Path.h"
#include "vek/Registry.h"

#include <mutex>
#include <new>

namespace lumora {

using namespace platform::com;
namespace realsense = platform::realsense;
namespace scm = platform::scm;

namespace {

// The virtual camera's own DirectShow registration: never a camera of the list.
constexpr CLSID kVirtualCameraClsid = MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2");

// Devices that are virtual cameras, splitters of one camera, or the depth camera's sensors (that
// camera comes through its SDK); case-sensitive parts of the friendly name.
constexpr const char16_t* kExcludedNameParts[] = {
    u"Pelvane", u"CyberLink",   u"RealSense", u"PG splitter",         u"Cam DPT",
    u"Cam RGB", u"Caprane",     u"Jusk Webcam Splitter", u"Lumora Vistaro",
};

// The SDK's camera services; either one installed means the camera's runtime is set up.
constexpr const char16_t* kDepthCameraServices[] = {u"RealSenseDCM", u"RealSenseDCMSR300"};

const vek::MBString kListRealSense(u"RealSense");
const vek::MBString kDepthCameraName(u"Intel\u00AE RealSense\u2122 3D Camera");

bool IsExcludedName(const vek::MBString& inName) {
  for (const char16_t* part : kExcludedNameParts) {
    if (inName.Contains(vek::MBString(part))) return true;
  }
  return false;
}

// Whether one of the depth camera's services exists; a manager that cannot be reached counts as
// none installed.
bool IsDepthCameraServiceInstalled() {
  scm::SC_HANDLE manager = nullptr;
  if (scm::OpenSCManager(scm::GENERIC_READ, &manager) != scm::NO_ERROR) return false;
  bool installed = false;
  for (const char16_t* name : kDepthCameraServices) {
    scm::SC_HANDLE service = nullptr;
    if (scm::OpenService(manager, name, scm::GENERIC_READ, &service) == scm::NO_ERROR) {
      scm::CloseServiceHandle(service);
      installed = true;
      break;
    }
  }
  scm::CloseServiceHandle(manager);
  return installed;
}

}  // namespace

void CameraListImpl::Build() {
  AddSdkDepthCamera();
  AddVideoInputDevices();
  if (mItems.size() >= 2 && mItems.front()->GetName().Contains(vek::MBString(u"ManyCam"))) {
    std::unique_ptr<CameraItem> first = std::move(mItems.front());
    mItems.erase(mItems.begin());
    mItems.push_back(std::move(first));
  }
}

void CameraListImpl::AddSdkDepthCamera() {
  std::unique_ptr<realsense::SdkSession> session = realsense::SdkSession::Create();
  mSdkAvailable = session != nullptr;
  if (!session) return;
  realsense::ImplDesc query{};
  query.group = realsense::kImplGroupSensor;
  query.subgroup = realsense::kImplSubgroupVideoCapture;
  for (int32_t implIndex = 0; !mDepthCameraFound; ++implIndex) {
    realsense::ImplDesc desc{};
    if ((*session)->QueryImpl(&query, implIndex, &desc) < 0) break;
    void* instance = nullptr;
    if ((*session)->CreateImpl(&desc, realsense::kCaptureInterfaceId, &instance) < 0 || instance == nullptr) continue;
    auto* capture = static_cast<realsense::Capture*>(instance);
    for (int32_t deviceIndex = 0;; ++deviceIndex) {
      realsense::DeviceInfo info{};
      if (capture->QueryDeviceInfo(deviceIndex, &info) < 0) break;
      if (info.streams & realsense::kStreamTypeDepth) {
        Append(kDepthCameraName, vek::MBString());
        mDepthCameraFound = true;
      }
    }
    capture->Release();
  }
}

void CameraListImpl::AddVideoInputDevices() {
  ComPtr<platform::dshow::ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstanceAs(platform::dshow::CLSID_SystemDeviceEnum, devEnum.ReleaseAndGetAddressOf()))) return;
  ComPtr<platform::dshow::IEnumMoniker> monikers;
  // S_FALSE: no video input device at all.
  if (devEnum->CreateClassEnumerator(platform::dshow::CLSID_VideoInputDeviceCategory,
                                     monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
    return;
  ComPtr<platform::dshow::IMoniker> moniker;
  while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()))) continue;
    CLSID clsid{};
    if (vek::GetPropertyBagCLSID(bag.Get(), clsid) && clsid == kVirtualCameraClsid) continue;
    vek::MBString name;
    ReadPropertyBagString(bag.Get(), vek::MBString(u"FriendlyName"), name);
    if (name.Contains(kListRealSense) && !name.Contains(vek::MBString(u"Virtual"))) mRealSenseSeenByName = true;
    if (IsExcludedName(name)) continue;
    Append(name, vek::MBString());
  }
}

void CameraListImpl::Append(const vek::MBString& inName, const vek::MBString& inStoredURI) {
  mItems.push_back(std::make_unique<CameraItemImpl>(inName, inStoredURI));
}

CameraItem* CameraListImpl::GetItem(int inIndex) {
  return inIndex < 0 || inIndex >= GetCount() ? nullptr : mItems[size_t(inIndex)].get();
}

const CameraItem* CameraListImpl::GetItem(int inIndex) const {
  return inIndex < 0 || inIndex >= GetCount() ? nullptr : mItems[size_t(inIndex)].get();
}

void CameraListImpl::SetSelectedIndex(int inIndex) {
  if (inIndex >= 0 && inIndex < GetCount()) mSelectedIndex = inIndex;
}

vek::MBString CameraListImpl::GetSelectedURI() const {
  const CameraItem* item = GetItem(mSelectedIndex);
  return item ? item->GetURI() : vek::MBString();
}

void CameraListImpl::SelectFromSettings(const WebcamSettings& inSettings) {
  SelectForegroundURI(inSettings.mForegroundURI);
}

void CameraListImpl::SelectForegroundURI(const vek::MBString& inForegroundURI) {
  const vek::Path path(inForegroundURI, vek::MBString(u"."), vek::Path::kDefaultKind, true);
  if (!path.IsLocator() && path.Exists()) {
    // A movie or photo stands in for the camera.
    Append(path.GetParts(vek::kPathFileName), path.GetText());
    mSelectedIndex = GetCount() - 1;
    return;
  }
  const vek::MBString wanted = path.IsLocator() ? path.GetParts(vek::kPathAddress) : vek::MBString();
  // No name ("capture:", a plain path) names no camera: the first one, which is why a leading
  // splitter camera was moved away from there. Scored, the empty name would pick the shortest.
  int best = 0;
  int bestIndex = 0;
  for (int index = 0; !wanted.IsEmpty() && index < GetCount(); ++index) {
    const int score = mItems[size_t(index)]->GetName().MatchScore(wanted);
    if (score > best) {
      best = score;
      bestIndex = index;
    }
  }
  mSelectedIndex = bestIndex;
}

int32_t CameraListImpl::GetRealSenseStatus() {
  if (mRealSenseStatus != 0) return mRealSenseStatus;
  if (mDepthCameraFound) {
    mRealSenseStatus = kRealSenseDepthCameraFound;
  } else if (!mRealSenseSeenByName) {
    mRealSenseStatus = kRealSenseNoDevice;
  } else if (!mSdkAvailable) {
    mRealSenseStatus = kRealSenseNoSdk;
  } else {
    mRealSenseStatus = IsDepthCameraServiceInstalled() ? kRealSenseServiceInstalled : kRealSenseNoService;
  }
  return mRealSenseStatus;
}

bool CameraListImpl::Equals(const CameraListImpl& inOther) const {
  if (GetCount() != inOther.GetCount() || mSelectedIndex != inOther.mSelectedIndex) return false;
  for (int index = 0; index < GetCount(); ++index) {
    const CameraItem* mine = GetItem(index);
    const CameraItem* theirs = inOther.GetItem(index);
    if (mine == nullptr || theirs == nullptr) return false;
    if (!(mine->GetName() == theirs->GetName()) || !(mine->GetURI() == theirs->GetURI())) return false;
  }
  return true;
}

namespace {

// The settings a new list selects from. The service's camera check builds a list every half
// second: the process's own record is kept and its key read again only when it or the counter
// moved. While a user is impersonated the current user's hive is another one, read afresh.
WebcamSettings SettingsForSelection() {
  if (vek::CurrentUserRoot() != platform::registry::HKEY_CURRENT_USER) {
    WebcamSettings settings;
    settings.Load();
    return settings;
  }
  static std::mutex lock;
  // Never destroyed: a list may still be built while the process ends.
  static WebcamSettings* kept = new WebcamSettings();
  std::lock_guard<std::mutex> guard(lock);
  if (kept->LoadWhenChanged()) LogServiceEvent("Vistaro settings: read for the camera list\n");
  return *kept;
}

}  // namespace

CameraList* CreateCameraList() {
  try {
    auto list = std::make_unique<CameraListImpl>();
    list->Build();
    list->SelectFromSettings(SettingsForSelection());
    return list.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace lumora
