// The client of the analytics measurement protocol: the parameters of one hit, the hit's URL and
// its sending. Implementations: GoogleAnalyticsImpl, and the service's wrappers that add the
// user's permission and the product's own dimensions.
#pragma once

#include "vek/MBString.h"

#include <cstdint>

namespace vek {

class GoogleAnalytics {
public:
  virtual ~GoogleAnalytics() = default;

  // Back to the four parameters of a new client, keeping its tracking and client ids.
  virtual void Reset() = 0;
  virtual void SetApplication(const MBString& inName, const MBString& inVersion) = 0;
  virtual void SetApplicationId(const MBString& inId) = 0;
  virtual void SetScreenView(const MBString& inScreenName) = 0;
  virtual void SetScreenResolution(int inWidth, int inHeight) = 0;
  virtual void SetViewportSize(int inWidth, int inHeight) = 0;
  virtual void SetUserLanguage(const MBString& inLanguage) = 0;
  virtual void EndSession() = 0;
  // Line feeds become spaces and the text is cut to its first 150 characters.
  virtual void SetCustomDimension(int inIndex, const MBString& inText) = 0;
  virtual void SetCustomMetric(int inIndex, int32_t inValue) = 0;
  virtual void SetEvent(const MBString& inCategory, const MBString& inAction, const MBString& inLabel,
                        int32_t inValue) = 0;
  virtual void SetTiming(const MBString& inCategory, const MBString& inVariable, int32_t inMilliseconds) = 0;
  // Later URLs go to the debug collection path.
  virtual void SetDebug(bool inDebug) = 0;

  // The URL of a hit with the current parameters; empty when there is nowhere to send it.
  virtual MBString GetHitURL() = 0;
  // Sends the hit at once; true when the answer had a body.
  virtual bool SendNow() = 0;
  // Sends the hit on a thread of its own and returns at once; the outcome is not reported.
  virtual void Send() = 0;
  virtual bool IsAllowed() = 0;
};

}  // namespace vek
