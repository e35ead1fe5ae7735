// An analytics object that records and sends nothing; tests override the setters they watch.
#pragma once

#include "unit_webcam_service/service/VistaroAnalytics.h"

namespace lumora::testing {

class QuietAnalytics : public VistaroAnalytics {
public:
  void SetSource(const vek::MBString&) override {}
  void SetBackground(const vek::MBString&) override {}
  void SetEffect(const vek::MBString&) override {}
  void SetClientApplication(const vek::MBString&) override {}
  void SetFrameRate(double) override {}
  void SetAlgorithm(int32_t) override {}
  void SetQuality(int32_t) override {}
  void SetResolution(int32_t, int32_t) override {}
  void SetEdgeSmoothing(int32_t) override {}
  void SetSmartBlurRadius(int32_t) override {}
  void Reset() override {}
  void SetApplication(const vek::MBString&, const vek::MBString&) override {}
  void SetApplicationId(const vek::MBString&) override {}
  void SetScreenView(const vek::MBString&) override {}
  void SetScreenResolution(int, int) override {}
  void SetViewportSize(int, int) override {}
  void SetUserLanguage(const vek::MBString&) override {}
  void EndSession() override {}
  void SetCustomDimension(int, const vek::MBString&) override {}
  void SetCustomMetric(int, int32_t) override {}
  void SetEvent(const vek::MBString&, const vek::MBString&, const vek::MBString&, int32_t) override {}
  void SetTiming(const vek::MBString&, const vek::MBString&, int32_t) override {}
  void SetDebug(bool) override {}
  vek::MBString GetHitURL() override { return {}; }
  bool SendNow() override { return false; }
  void Send() override {}
  bool IsAllowed() override { return false; }
};

}  // namespace lumora::testing
