#include "unit_webcam_service/sources/SourceFactory.h"

#include "unit_webcam_service/io/MediaSidecar.h"
#include "unit_webcam_service/sources/FrameSourceDelegate.h"
#include "unit_webcam_service/sources/FrameSourceImpl.h"
#include "unit_webcam_service/sources/SourceHandlerRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace lumora {

namespace {

// A media-information document holds a few values per key frame: far below this even for hours
// of film. A larger file is not read into memory.
constexpr size_t kMaxMediaInfoBytes = 64u << 20;

// The class table: the names the option records use. The creation functions come from the
// classes' own modules.
const std::vector<std::string> kSourceClassNames = {
    "DirectShow", "MediaFoundation", "Photo",         "WindowsMedia",    "SharedMemory",
    "IntelPXC",   "FrameSequence",   "WindowSource",  "GeneratedSource", "SaveSource",
};

struct ClassTable {
  std::mutex mLock;
  std::map<std::string, SourceClassFactory> mFactories;
  std::function<bool(const vek::Path&)> mDepthProbe;
};

ClassTable& Table() {
  static ClassTable table;
  return table;
}

SourceClassFactory FactoryOf(const std::string& inName) {
  ClassTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mLock);
  auto entry = table.mFactories.find(inName);
  return entry == table.mFactories.end() ? SourceClassFactory() : entry->second;
}

}  // namespace

const std::vector<std::string>& SourceClassNames() { return kSourceClassNames; }

bool RegisterSourceClass(const std::string& inName, SourceClassFactory inFactory) {
  if (std::find(kSourceClassNames.begin(), kSourceClassNames.end(), inName) == kSourceClassNames.end()) return false;
  ClassTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mLock);
  if (inFactory)
    table.mFactories[inName] = std::move(inFactory);
  else
    table.mFactories.erase(inName);
  return true;
}

bool IsSourceClassAvailable(const std::string& inName) { return static_cast<bool>(FactoryOf(inName)); }

std::unique_ptr<FrameSource> CreateFrameSource(const SourceURI& inLocator) {
  std::string className;
  const int kind = SourceURI::GetSourceClass(inLocator, className);
  std::unique_ptr<FrameSource> source;
  if (kind == 2) return std::make_unique<FrameSourceDelegate>(inLocator);
  if (kind == 1) {
    SourceClassFactory factory = FactoryOf(className);
    if (!factory) return nullptr;
    source = factory(inLocator);
  } else {
    source = SourceHandlerRegistry::Instance().Choose(inLocator);
    // A delegate over several classes gets no record of its own; its sources have theirs.
    if (!dynamic_cast<FrameSourceImpl*>(source.get())) return source;
  }
  if (auto* base = dynamic_cast<FrameSourceBaseImpl*>(source.get())) {
    auto record = std::make_unique<MediaSidecar>();
    // Opened like the media file itself and read through what was opened.
    const FileOpener opener = inLocator.GetOpener();
    const auto read = [&opener](const vek::Path& inSidecar, std::string& outText) {
      int error = 0;
      const std::shared_ptr<const OpenedFile> file = OpenFileFor(opener, inSidecar, error);
      return file && file->ReadAll(outText, kMaxMediaInfoBytes);
    };
    if (!record->Load(inLocator.mPath, false, read)) record->Reset(inLocator.mPath, false);
    base->SetMediaInfo(std::move(record));
  }
  return source;
}

void RegisterDepthSequenceProbe(std::function<bool(const vek::Path&)> inProbe) {
  ClassTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mLock);
  table.mDepthProbe = std::move(inProbe);
}

bool IsDepthSource(const vek::MBString& inLocatorText) {
  const vek::Path path(inLocatorText, vek::MBString("."), vek::Path::kDefaultKind, true);
  if (path.IsLocator()) {
    std::string text = inLocatorText.GetUTF8();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("intelpxc://") != std::string::npos;
  }
  std::function<bool(const vek::Path&)> probe;
  {
    ClassTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mLock);
    probe = table.mDepthProbe;
  }
  return probe && probe(path);
}

}  // namespace lumora
