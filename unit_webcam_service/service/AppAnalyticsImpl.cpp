// The application's measurement-protocol client.
#include "unit_webcam_service/service/AppAnalyticsImpl.h"

#include "unit_webcam_service/service/AnalyticsSettings.h"

#include "platform/com/Guid.h"
#include "vek/Partner.h"
#include "vek/Registry.h"
#include "vek/Screens.h"
#include "vek/Translation.h"

#include <new>

namespace lumora {

using vek::MBString;

namespace {

// A stored id, else a new GUID without braces (36 characters) that is stored for the next start.
MBString PersistentClientId() {
  MBString stored(
      vek::RegistryGetString(vek::kRegistryCurrentUser, MBString(kAnalyticsClientIdPath), false, vek::kRegistryView32));
  if (!stored.IsEmpty()) return stored;
  platform::com::GUID guid;
  if (platform::com::CoCreateGuid(&guid) != platform::com::S_OK) return MBString();
  const std::string braced = platform::com::GuidToString(guid);
  MBString id(braced.substr(1, braced.size() - 2));
  vek::RegistryWriteString(vek::kRegistryCurrentUser, MBString(kAnalyticsClientIdPath), id, vek::kRegistryView32);
  return id;
}

}  // namespace

AppAnalyticsImpl::AppAnalyticsImpl(const MBString& inTrackingId, const MBString& inEndpoint,
                                   const MBString& inPackageId, const MBString& inClientId,
                                   const MBString& inApplicationName, const MBString& inApplicationVersion,
                                   int inPartnerDimension) {
  mAllowed = ReadAnalyticsAllowed(inPackageId);
  if (!mAllowed) return;

  const MBString clientId = inClientId.IsEmpty() ? PersistentClientId() : inClientId;
  mClient.reset(new (std::nothrow) vek::GoogleAnalyticsImpl(inTrackingId, clientId, inEndpoint));
  if (!mClient) return;

  const MBString packageKey = MBString(kInstalledPackageKey) + inPackageId;
  MBString name = inApplicationName;
  if (name.IsEmpty())
    name = MBString(
        vek::RegistryGetString(vek::kRegistryLocalMachine, packageKey + "\\Description", false, vek::kRegistryView32));
  MBString version = inApplicationVersion;
  if (version.IsEmpty()) {
    const vek::Variant number =
        vek::RegistryRead(vek::kRegistryLocalMachine, packageKey, MBString("Version"), vek::kRegistryView32);
    if (number.GetType() != vek::Variant::kInvalid) {
      const MBString label(
          vek::RegistryGetString(vek::kRegistryLocalMachine, packageKey + "\\Label", false, vek::kRegistryView32));
      version = FormatPackageVersion(static_cast<uint32_t>(number.AsInt(0)), label);
    }
  }
  mClient->SetApplication(name, version);

  int width = 0;
  int height = 0;
  vek::GetMainScreenSize(width, height);
  if (width > 0 && height > 0) mClient->SetScreenResolution(width, height);

  mClient->SetUserLanguage(MBString(vek::SelectUILanguage().GetText()));

  if (inPartnerDimension > 0) mClient->SetCustomDimension(inPartnerDimension, PartnerName(vek::ReadPartnerIndex()));
}

void AppAnalyticsImpl::Reset() {
  if (mClient) mClient->Reset();
}
void AppAnalyticsImpl::SetApplication(const MBString& inName, const MBString& inVersion) {
  if (mClient) mClient->SetApplication(inName, inVersion);
}
void AppAnalyticsImpl::SetApplicationId(const MBString& inId) {
  if (mClient) mClient->SetApplicationId(inId);
}
void AppAnalyticsImpl::SetScreenView(const MBString& inScreenName) {
  if (mClient) mClient->SetScreenView(inScreenName);
}
void AppAnalyticsImpl::SetScreenResolution(int inWidth, int inHeight) {
  if (mClient) mClient->SetScreenResolution(inWidth, inHeight);
}
void AppAnalyticsImpl::SetViewportSize(int inWidth, int inHeight) {
  if (mClient) mClient->SetViewportSize(inWidth, inHeight);
}
void AppAnalyticsImpl::SetUserLanguage(const MBString& inLanguage) {
  if (mClient) mClient->SetUserLanguage(inLanguage);
}
void AppAnalyticsImpl::EndSession() {
  if (mClient) mClient->EndSession();
}
void AppAnalyticsImpl::SetCustomDimension(int inIndex, const MBString& inText) {
  if (mClient) mClient->SetCustomDimension(inIndex, inText);
}
void AppAnalyticsImpl::SetCustomMetric(int inIndex, int32_t inValue) {
  if (mClient) mClient->SetCustomMetric(inIndex, inValue);
}
void AppAnalyticsImpl::SetEvent(const MBString& inCategory, const MBString& inAction, const MBString& inLabel,
                                int32_t inValue) {
  if (mClient) mClient->SetEvent(inCategory, inAction, inLabel, inValue);
}
void AppAnalyticsImpl::SetTiming(const MBString& inCategory, const MBString& inVariable, int32_t inMilliseconds) {
  if (mClient) mClient->SetTiming(inCategory, inVariable, inMilliseconds);
}
void AppAnalyticsImpl::SetDebug(bool inDebug) {
  if (mClient) mClient->SetDebug(inDebug);
}

MBString AppAnalyticsImpl::GetHitURL() { return mAllowed && mClient ? mClient->GetHitURL() : MBString(); }
bool AppAnalyticsImpl::SendNow() { return mAllowed && mClient && mClient->SendNow(); }
void AppAnalyticsImpl::Send() {
  if (mAllowed && mClient) mClient->Send();
}

}  // namespace lumora
