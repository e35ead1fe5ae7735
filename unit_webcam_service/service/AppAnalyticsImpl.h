// The measurement-protocol client of one installed application: it applies the user's permission
// (no inner client, so nothing is kept or sent, when analytics are not allowed), the persistent
// client id, and the application's name, version, screen, language and partner.
#pragma once

#include "vek/GoogleAnalyticsImpl.h"

#include <memory>

namespace lumora {

class AppAnalyticsImpl : public vek::GoogleAnalytics {
public:
  // Empty texts take the registry's: the client id from the console user's hive (a new one is made
  // and stored when there is none), the name and version from the package's installation record.
  // The partner name goes into the dimension of that index when it is above 0.
  AppAnalyticsImpl(const vek::MBString& inTrackingId, const vek::MBString& inEndpoint, const vek::MBString& inPackageId,
                   const vek::MBString& inClientId, const vek::MBString& inApplicationName,
                   const vek::MBString& inApplicationVersion, int inPartnerDimension);

  void Reset() override;
  void SetApplication(const vek::MBString& inName, const vek::MBString& inVersion) override;
  void SetApplicationId(const vek::MBString& inId) override;
  void SetScreenView(const vek::MBString& inScreenName) override;
  void SetScreenResolution(int inWidth, int inHeight) override;
  void SetViewportSize(int inWidth, int inHeight) override;
  void SetUserLanguage(const vek::MBString& inLanguage) override;
  void EndSession() override;
  void SetCustomDimension(int inIndex, const vek::MBString& inText) override;
  void SetCustomMetric(int inIndex, int32_t inValue) override;
  void SetEvent(const vek::MBString& inCategory, const vek::MBString& inAction, const vek::MBString& inLabel,
                int32_t inValue) override;
  void SetTiming(const vek::MBString& inCategory, const vek::MBString& inVariable, int32_t inMilliseconds) override;
  void SetDebug(bool inDebug) override;

  vek::MBString GetHitURL() override;
  bool SendNow() override;
  void Send() override;
  bool IsAllowed() override { return mAllowed; }

  // The inner client; null when analytics are not allowed.
  const vek::GoogleAnalyticsImpl* GetClient() const { return mClient.get(); }

private:
  std::unique_ptr<vek::GoogleAnalyticsImpl> mClient;
  bool mAllowed = false;
};

}  // namespace lumora
