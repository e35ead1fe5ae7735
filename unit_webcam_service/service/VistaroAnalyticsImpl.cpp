// The service's usage analytics: dimension texts and the locked forwarding to the client.
#include "unit_webcam_service/service/VistaroAnalyticsImpl.h"

#include "unit_webcam_service/service/AnalyticsSettings.h"

#include "vek/Registry.h"

#include <new>

namespace lumora {

using vek::MBString;

namespace {

// The part after "scheme://", or false when the text is not a locator.
bool AfterScheme(const MBString& inText, MBString& outRest) {
  const int position = inText.Find(MBString("://"));
  if (position <= 0) return false;
  outRest = inText.Mid(static_cast<size_t>(position) + 3);
  return true;
}

// The last part of a path, with Windows or POSIX separators.
MBString FileName(const MBString& inPath) {
  const int slash = inPath.ReverseFind(MBString("/"));
  const int backslash = inPath.ReverseFind(MBString("\\"));
  const int last = slash > backslash ? slash : backslash;
  return last < 0 ? inPath : inPath.Mid(static_cast<size_t>(last) + 1);
}

MBString NameWithoutExtension(const MBString& inPath) {
  const MBString name = FileName(inPath);
  const int dot = name.ReverseFind(MBString("."));
  return dot > 0 ? name.Mid(0, static_cast<size_t>(dot)) : name;
}

MBString Extension(const MBString& inPath) {
  const MBString name = FileName(inPath);
  const int dot = name.ReverseFind(MBString("."));
  return dot < 0 ? MBString() : name.Mid(static_cast<size_t>(dot) + 1);
}

}  // namespace

VistaroAnalyticsImpl* CreateVistaroAnalytics() {
  MBString packageId;
  for (const MBString& id : VistaroPackageIds()) {
    const MBString key = MBString(kInstalledPackageKey) + id;
    if (vek::RegistryRead(vek::kRegistryLocalMachine, key, MBString("Description"), vek::kRegistryView32).GetType() !=
        vek::Variant::kInvalid) {
      packageId = id;
      break;
    }
  }
  const MBString trackingId(vek::RegistryGetString(vek::kRegistryLocalMachine, MBString(kAnalyticsTrackingIdPath),
                                                   false, vek::kRegistryView32));
  MBString endpoint(vek::RegistryGetString(vek::kRegistryLocalMachine, MBString(kAnalyticsEndpointPath), false,
                                           vek::kRegistryView32));
  if (trackingId.IsEmpty()) endpoint.Clear();  // hits for no property go nowhere
  std::unique_ptr<AppAnalyticsImpl> client(new (std::nothrow) AppAnalyticsImpl(
      trackingId, endpoint, packageId, MBString(), MBString(), MBString(), kPartnerDimension));
  return new (std::nothrow) VistaroAnalyticsImpl(std::move(client));
}

VistaroAnalyticsImpl::VistaroAnalyticsImpl(std::unique_ptr<AppAnalyticsImpl> inClient)
    : mClient(std::move(inClient)),
      mBackgroundFolder(vek::RegistryGetString(vek::kRegistryLocalMachine, MBString(kBackgroundPathPath), false,
                                               vek::kRegistryView32)) {}

MBString VistaroAnalyticsImpl::SourceText(const MBString& inPath) {
  MBString rest;
  if (AfterScheme(inPath, rest)) return rest;
  if (inPath.Contains(MBString("."))) return MBString("File (.") + Extension(inPath) + ")";
  return MBString();
}

MBString VistaroAnalyticsImpl::BackgroundText(const MBString& inBackground, const MBString& inBackgroundFolder) {
  if (inBackground.IsEqual(MBString("None"), true) || inBackground.IsEqual(MBString("Transparent"), true))
    return inBackground;
  MBString rest;
  if (AfterScheme(inBackground, rest)) return rest;
  if (!inBackgroundFolder.IsEmpty() && inBackground.Contains(inBackgroundFolder, true))
    return NameWithoutExtension(inBackground);
  return MBString("Custom");
}

MBString VistaroAnalyticsImpl::ClientApplicationText(const MBString& inPath) { return NameWithoutExtension(inPath); }

MBString VistaroAnalyticsImpl::SmartBlurRadiusText(int32_t inRadius) {
  return inRadius < 0 ? MBString("None") : MBString().Format("%d", inRadius);
}

void VistaroAnalyticsImpl::SetDimension(int inIndex, const MBString& inText) {
  std::lock_guard<std::mutex> guard(mLock);
  if (mClient) mClient->SetCustomDimension(inIndex, inText);
}

void VistaroAnalyticsImpl::SetSource(const MBString& inPath) { SetDimension(1, SourceText(inPath)); }

void VistaroAnalyticsImpl::SetBackground(const MBString& inBackground) {
  SetDimension(2, BackgroundText(inBackground, mBackgroundFolder));
}

void VistaroAnalyticsImpl::SetEffect(const MBString& inEffect) { SetDimension(3, inEffect); }

void VistaroAnalyticsImpl::SetClientApplication(const MBString& inPath) {
  SetDimension(4, ClientApplicationText(inPath));
}

void VistaroAnalyticsImpl::SetFrameRate(double inFramesPerSecond) {
  SetDimension(5, MBString().Format("%g", inFramesPerSecond));
}

void VistaroAnalyticsImpl::SetAlgorithm(int32_t inAlgorithm) { SetDimension(6, MBString().Format("%d", inAlgorithm)); }

void VistaroAnalyticsImpl::SetQuality(int32_t inQuality) { SetDimension(7, MBString().Format("%d", inQuality)); }

void VistaroAnalyticsImpl::SetResolution(int32_t inWidth, int32_t inHeight) {
  SetDimension(8, MBString().Format("%dx%d", inWidth, inHeight));
}

void VistaroAnalyticsImpl::SetEdgeSmoothing(int32_t inSmoothing) {
  SetDimension(11, MBString().Format("%d", inSmoothing));
}

void VistaroAnalyticsImpl::SetSmartBlurRadius(int32_t inRadius) { SetDimension(12, SmartBlurRadiusText(inRadius)); }

// The measurement-protocol slots, each under the lock; without a client they do nothing.
#define VEK_FORWARD(call)                   \
  std::lock_guard<std::mutex> guard(mLock); \
  if (mClient) mClient->call

void VistaroAnalyticsImpl::Reset() { VEK_FORWARD(Reset()); }
void VistaroAnalyticsImpl::SetApplication(const MBString& inName, const MBString& inVersion) {
  VEK_FORWARD(SetApplication(inName, inVersion));
}
void VistaroAnalyticsImpl::SetApplicationId(const MBString& inId) { VEK_FORWARD(SetApplicationId(inId)); }
void VistaroAnalyticsImpl::SetScreenView(const MBString& inScreenName) { VEK_FORWARD(SetScreenView(inScreenName)); }
void VistaroAnalyticsImpl::SetScreenResolution(int inWidth, int inHeight) {
  VEK_FORWARD(SetScreenResolution(inWidth, inHeight));
}
void VistaroAnalyticsImpl::SetViewportSize(int inWidth, int inHeight) { VEK_FORWARD(SetViewportSize(inWidth, inHeight)); }
void VistaroAnalyticsImpl::SetUserLanguage(const MBString& inLanguage) { VEK_FORWARD(SetUserLanguage(inLanguage)); }
void VistaroAnalyticsImpl::EndSession() { VEK_FORWARD(EndSession()); }
void VistaroAnalyticsImpl::SetCustomDimension(int inIndex, const MBString& inText) {
  VEK_FORWARD(SetCustomDimension(inIndex, inText));
}
void VistaroAnalyticsImpl::SetCustomMetric(int inIndex, int32_t inValue) { VEK_FORWARD(SetCustomMetric(inIndex, inValue)); }
void VistaroAnalyticsImpl::SetEvent(const MBString& inCategory, const MBString& inAction, const MBString& inLabel,
                                    int32_t inValue) {
  VEK_FORWARD(SetEvent(inCategory, inAction, inLabel, inValue));
}
void VistaroAnalyticsImpl::SetTiming(const MBString& inCategory, const MBString& inVariable, int32_t inMilliseconds) {
  VEK_FORWARD(SetTiming(inCategory, inVariable, inMilliseconds));
}
void VistaroAnalyticsImpl::SetDebug(bool inDebug) { VEK_FORWARD(SetDebug(inDebug)); }
void VistaroAnalyticsImpl::Send() { VEK_FORWARD(Send()); }

#undef VEK_FORWARD

MBString VistaroAnalyticsImpl::GetHitURL() {
  std::lock_guard<std::mutex> guard(mLock);
  return mClient ? mClient->GetHitURL() : MBString();
}

bool VistaroAnalyticsImpl::SendNow() {
  std::lock_guard<std::mutex> guard(mLock);
  return mClient && mClient->SendNow();
}

bool VistaroAnalyticsImpl::IsAllowed() {
  std::lock_guard<std::mutex> guard(mLock);
  return mClient && mClient->IsAllowed();
}

}  // namespace lumora
