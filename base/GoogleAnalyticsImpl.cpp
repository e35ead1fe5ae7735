// The measurement-protocol client: parameters, hit URLs and sending threads.
#include "vek/GoogleAnalyticsImpl.h"

#include "vek/Http.h"
#include "vek/Thread.h"

#include <atomic>
#include <new>

namespace vek {

namespace {

std::atomic<int> gSendsInFlight{0};

// An http or https address without query or fragment, trailing slashes removed; otherwise empty.
MBString CheckedEndpoint(const MBString& inEndpoint) {
  std::string text = inEndpoint.GetUTF8();
  std::string lower = inEndpoint.ToLower().GetUTF8();
  size_t schemeLength = 0;
  if (lower.rfind("http://", 0) == 0)
    schemeLength = 7;
  else if (lower.rfind("https://", 0) == 0)
    schemeLength = 8;
  else
    return MBString();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '?' || c == '#') return MBString();
  }
  while (text.size() > schemeLength && text.back() == '/') text.pop_back();
  if (text.size() == schemeLength) return MBString();
  return MBString(text);
}

// The body of one sending thread: it owns its copy of the URL and its own thread object, which it
// deletes when the request is over, so nothing ever waits for it.
class HitSender : public VirtualCallback<void> {
public:
  HitSender(std::string inUrl, Thread* inThread) : mUrl(std::move(inUrl)), mThread(inThread) {}

  std::unique_ptr<VirtualCallback<void>> Clone() const override {
    return std::unique_ptr<VirtualCallback<void>>(new (std::nothrow) HitSender(mUrl, mThread));
  }

  void Invoke() override {
    std::string body;
    HttpGet(MBString(mUrl), body);  // a lost hit is not retried
    Thread* thread = mThread;
    mThread = nullptr;
    thread->MarkFinished();
    delete thread;  // the body lives on with the thread's state until the thread ends
    gSendsInFlight.fetch_sub(1);
  }

private:
  std::string mUrl;
  Thread* mThread;
};

}  // namespace

GoogleAnalyticsImpl::GoogleAnalyticsImpl(const MBString& inTrackingId, const MBString& inClientId,
                                         const MBString& inEndpoint)
    : mEndpoint(CheckedEndpoint(inEndpoint)) {
  SetConstructionParameters(inTrackingId, inClientId);
}

void GoogleAnalyticsImpl::SetConstructionParameters(const MBString& inTrackingId, const MBString& inClientId) {
  mParameters = Variant();
  SetText("tid", inTrackingId);
  SetText("cid", inClientId);
  SetText("v", MBString("1"));
  SetText("aip", MBString("1"));  // the collector anonymises the sender's address
}

void GoogleAnalyticsImpl::SetText(const char* inName, const MBString& inValue) {
  mParameters[inName] = inValue.GetUTF8();
}

void GoogleAnalyticsImpl::Reset() {
  const MBString trackingId(mParameters["tid"].AsString());
  const MBString clientId(mParameters["cid"].AsString());
  SetConstructionParameters(trackingId, clientId);
}

void GoogleAnalyticsImpl::SetApplication(const MBString& inName, const MBString& inVersion) {
  SetText("an", inName);
  SetText("av", inVersion);
}

void GoogleAnalyticsImpl::SetApplicationId(const MBString& inId) { SetText("aid", inId); }

void GoogleAnalyticsImpl::SetScreenView(const MBString& inScreenName) {
  SetText("t", MBString("screenview"));
  SetText("cd", inScreenName);
}

void GoogleAnalyticsImpl::SetScreenResolution(int inWidth, int inHeight) {
  SetText("sr", MBString().Format("%dx%d", inWidth, inHeight));
}

void GoogleAnalyticsImpl::SetViewportSize(int inWidth, int inHeight) {
  SetText("vp", MBString().Format("%dx%d", inWidth, inHeight));
}

void GoogleAnalyticsImpl::SetUserLanguage(const MBString& inLanguage) { SetText("ul", inLanguage); }

void GoogleAnalyticsImpl::EndSession() { SetText("sc", MBString("end")); }

void GoogleAnalyticsImpl::SetCustomDimension(int inIndex, const MBString& inText) {
  std::u16string text = inText.GetWide();
  for (char16_t& unit : text) {
    if (unit == u'\n') unit = u' ';
  }
  if (text.size() > kMaxDimensionLength) {
    size_t length = kMaxDimensionLength;
    // Never keep half of a surrogate pair: it would reach the collector as a replacement character.
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    text.resize(length);
  }
  const std::string name = "cd" + std::to_string(inIndex);
  SetText(name.c_str(), MBString(std::move(text)));
}

void GoogleAnalyticsImpl::SetCustomMetric(int inIndex, int32_t inValue) {
  const std::string name = "cm" + std::to_string(inIndex);
  SetText(name.c_str(), MBString().Format("%d", inValue));
}

void GoogleAnalyticsImpl::SetEvent(const MBString& inCategory, const MBString& inAction, const MBString& inLabel,
                                   int32_t inValue) {
  SetText("t", MBString("event"));
  SetText("ec", inCategory);
  SetText("ea", inAction);
  SetText("el", inLabel);
  SetText("ev", MBString().Format("%d", inValue));
}

void GoogleAnalyticsImpl::SetTiming(const MBString& inCategory, const MBString& inVariable, int32_t inMilliseconds) {
  SetText("t", MBString("timing"));
  SetText("utc", inCategory);
  SetText("utv", inVariable);
  SetText("utt", MBString().Format("%d", inMilliseconds));
}

void GoogleAnalyticsImpl::SetDebug(bool inDebug) { mDebug = inDebug; }

MBString GoogleAnalyticsImpl::GetHitURL() {
  if (mEndpoint.IsEmpty()) return MBString();
  MBString url = mEndpoint;
  url += MBString(mDebug ? "/debug/collect?" : "/collect?");
  url += mParameters.ToQueryString(true);
  return url;
}

bool GoogleAnalyticsImpl::SendNow() {
  const MBString url = GetHitURL();
  if (url.IsEmpty()) return false;
  std::string body;
  return HttpGet(url, body);
}

void GoogleAnalyticsImpl::Send() {
  const MBString url = GetHitURL();
  if (url.IsEmpty()) return;
  Thread* thread = new (std::nothrow) Thread(0);
  if (!thread) return;
  std::unique_ptr<VirtualCallback<void>> body(new (std::nothrow) HitSender(url.GetUTF8(), thread));
  if (!body) {
    delete thread;
    return;
  }
  gSendsInFlight.fetch_add(1);
  // From a successful start on the thread owns its object; a failed start drops the hit.
  if (!thread->Start(std::move(body), Thread::kNormal)) {
    gSendsInFlight.fetch_sub(1);
    delete thread;
  }
}

int GoogleAnalyticsImpl::SendsInFlight() { return gSendsInFlight.load(); }

}  // namespace vek
