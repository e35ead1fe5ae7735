// The measurement-protocol client itself: the hit's parameters in a string-keyed map, turned into
// a query string on the collection endpoint and sent as an HTTP GET.
//
// The endpoint is the collection service's address without a path ("http://host[:port]" or
// "https://..."); the client adds "/collect" or "/debug/collect". Without a usable endpoint the
// hit URL is empty and nothing is ever sent. One object is used by one thread; every Send hands a
// copy of the URL to a thread of its own.
#pragma once

#include "vek/GoogleAnalytics.h"
#include "vek/Variant.h"

#include <string>

namespace vek {

class GoogleAnalyticsImpl : public GoogleAnalytics {
public:
  GoogleAnalyticsImpl(const MBString& inTrackingId, const MBString& inClientId, const MBString& inEndpoint);

  void Reset() override;
  void SetApplication(const MBString& inName, const MBString& inVersion) override;
  void SetApplicationId(const MBString& inId) override;
  void SetScreenView(const MBString& inScreenName) override;
  void SetScreenResolution(int inWidth, int inHeight) override;
  void SetViewportSize(int inWidth, int inHeight) override;
  void SetUserLanguage(const MBString& inLanguage) override;
  void EndSession() override;
  void SetCustomDimension(int inIndex, const MBString& inText) override;
  void SetCustomMetric(int inIndex, int32_t inValue) override;
  void SetEvent(const MBString& inCategory, const MBString& inAction, const MBString& inLabel,
                int32_t inValue) override;
  void SetTiming(const MBString& inCategory, const MBString& inVariable, int32_t inMilliseconds) override;
  void SetDebug(bool inDebug) override;

  MBString GetHitURL() override;
  bool SendNow() override;
  void Send() override;
  bool IsAllowed() override { return true; }

  // The hit's parameters (name to text).
  const Variant& GetParameters() const { return mParameters; }
  // The endpoint in use, empty when the one given was not an http or https address.
  const MBString& GetEndpoint() const { return mEndpoint; }

  // Hits handed to sending threads that have not finished yet, over the whole process.
  static int SendsInFlight();

  // The longest custom dimension, in characters.
  static constexpr size_t kMaxDimensionLength = 150;

private:
  void SetText(const char* inName, const MBString& inValue);
  void SetConstructionParameters(const MBString& inTrackingId, const MBString& inClientId);

  Variant mParameters;
  bool mDebug = false;
  MBString mEndpoint;
};

}  // namespace vek
