// The service's usage analytics: the measurement-protocol client plus one slot per reported
// dimension, each formatting its value into its custom dimension.
#pragma once

#include "vek/GoogleAnalytics.h"

#include <cstdint>

namespace lumora {

class VistaroAnalytics : public vek::GoogleAnalytics {
public:
  // 1: a locator's part after the scheme (a camera's name), "File (.ext)" for a file, else empty.
  virtual void SetSource(const vek::MBString& inPath) = 0;
  // 2: "None" and "Transparent" as given, a locator's part after the scheme, the name of one of the
  // product's own backgrounds, else "Custom".
  virtual void SetBackground(const vek::MBString& inBackground) = 0;
  // 3: the text unchanged.
  virtual void SetEffect(const vek::MBString& inEffect) = 0;
  // 4: the executable's name without folder and extension.
  virtual void SetClientApplication(const vek::MBString& inPath) = 0;
  virtual void SetFrameRate(double inFramesPerSecond) = 0;                 // 5
  virtual void SetAlgorithm(int32_t inAlgorithm) = 0;                      // 6
  virtual void SetQuality(int32_t inQuality) = 0;                          // 7
  virtual void SetResolution(int32_t inWidth, int32_t inHeight) = 0;       // 8
  virtual void SetEdgeSmoothing(int32_t inSmoothing) = 0;                  // 11
  // 12: "None" for a negative radius.
  virtual void SetSmartBlurRadius(int32_t inRadius) = 0;
};

class VistaroAnalyticsImpl;

// The service's analytics object for the product's installed package; null when memory runs out.
VistaroAnalyticsImpl* CreateVistaroAnalytics();

}  // namespace lumora
