// The service's usage analytics over the application's client. Every operation takes the object's
// lock, so a watcher thread may end the session while the control thread reports usage.
#pragma once

#include "unit_webcam_service/service/AppAnalyticsImpl.h"
#include "unit_webcam_service/service/VistaroAnalytics.h"

#include <memory>
#include <mutex>

namespace lumora {

class VistaroAnalyticsImpl : public VistaroAnalytics {
public:
  // Takes the application's client; null leaves every operation without effect. The product's
  // background folder is read now: the object is made anew at every settings load.
  explicit VistaroAnalyticsImpl(std::unique_ptr<AppAnalyticsImpl> inClient);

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
  bool IsAllowed() override;

  void SetSource(const vek::MBString& inPath) override;
  void SetBackground(const vek::MBString& inBackground) override;
  void SetEffect(const vek::MBString& inEffect) override;
  void SetClientApplication(const vek::MBString& inPath) override;
  void SetFrameRate(double inFramesPerSecond) override;
  void SetAlgorithm(int32_t inAlgorithm) override;
  void SetQuality(int32_t inQuality) override;
  void SetResolution(int32_t inWidth, int32_t inHeight) override;
  void SetEdgeSmoothing(int32_t inSmoothing) override;
  void SetSmartBlurRadius(int32_t inRadius) override;

  const AppAnalyticsImpl* GetClient() const { return mClient.get(); }

  // The dimension texts, exposed for their own tests.
  static vek::MBString SourceText(const vek::MBString& inPath);
  static vek::MBString BackgroundText(const vek::MBString& inBackground, const vek::MBString& inBackgroundFolder);
  static vek::MBString ClientApplicationText(const vek::MBString& inPath);
  static vek::MBString SmartBlurRadiusText(int32_t inRadius);

private:
  void SetDimension(int inIndex, const vek::MBString& inText);

  std::mutex mLock;
  std::unique_ptr<AppAnalyticsImpl> mClient;
  vek::MBString mBackgroundFolder;
};

}  // namespace lumora
