// What the host program tells its log of the device's openers: who opens and closes it, and each
// stream's format and rate, so a log says which application streamed what.
#include "platform/ks/KsHostImpl.h"
#include "platform/debug/LogTime.h"

#include <cstdio>

namespace platform::ks {

void KsHost::Impl::LogOpening(const Caller& inCaller, const std::string& inWhat) const {
  if (!mConfig.logOpenings) return;
  const std::string& path = inCaller.executable;
  const size_t slash = path.rfind('/');
  const std::string program = path.empty() ? std::string("a program") : path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string& device = mConfig.friendlyName.empty() ? mConfig.name : mConfig.friendlyName;
  std::fprintf(stderr, "%s%s: %s (process %lld, user %u) %s\n", platform::debug::LogLineTime().c_str(), device.c_str(),
               program.c_str(), static_cast<long long>(inCaller.processId), inCaller.userId, inWhat.c_str());
}

std::string KsHost::Impl::DescribeStreamFormat(const KSDATAFORMAT* inFormat) {
  if (inFormat == nullptr || inFormat->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) ||
      !(inFormat->Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO))
    return std::string();
  const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(inFormat);
  const KS_BITMAPINFOHEADER& header = video->VideoInfoHeader.bmiHeader;
  std::string name;
  if (header.biCompression == 0) {
    name = "RGB" + std::to_string(header.biBitCount);
  } else {
    // A four-character code; anything unprintable shows as "?".
    for (int shift = 0; shift < 32; shift += 8) {
      const char c = static_cast<char>((header.biCompression >> shift) & 0xFF);
      name += (c >= 0x20 && c <= 0x7E) ? c : '?';
    }
  }
  const LONGLONG interval = video->VideoInfoHeader.AvgTimePerFrame;
  char text[96];
  std::snprintf(text, sizeof text, "%s %dx%d at %.2f fps", name.c_str(), static_cast<int>(header.biWidth),
                static_cast<int>(header.biHeight < 0 ? -header.biHeight : header.biHeight),
                interval > 0 ? 1e7 / static_cast<double>(interval) : 0.0);
  return text;
}

}  // namespace platform::ks
