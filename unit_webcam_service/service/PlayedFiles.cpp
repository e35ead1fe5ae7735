#include "unit_webcam_service/service/PlayedFiles.h"

#include "vek/Path.h"

#include <iterator>
#include <vector>

namespace lumora {

namespace {

// The movie files the handler files give a source (.asf plays as Windows Media, as .wmv does).
const std::vector<const char*> kMovieExtensions = {"avi",  "mp4", "m4v", "mov", "mkv",
                                                   "webm", "mpg", "ts",  "wmv", "asf"};

struct PlayedKind {
  const char* mWhat;
  std::vector<const char*> mExtensions;
};
const PlayedKind kPlayedKinds[] = {
    {"movies", kMovieExtensions},
    {"recorded frame sequences", {"seq"}},
    {"stream files", {"LumoraStream"}},
    {"photos",
     {"png", "jpg", "jpeg", "jps", "mpo", "bmp", "tga", "tif", "tiff", "iff", "ppm", "pnm", "rawvek", "lumoraphoto"}},
    {"model files", {"lumorashelfcast"}},
};

bool HasExtension(const vek::MBString& inPath, const std::vector<const char*>& inExtensions) {
  const vek::MBString extension = vek::Path(inPath).GetParts(vek::kPathExtension);
  for (const char* listed : inExtensions)
    if (extension.Compare(vek::MBString(listed), true) == 0) return true;
  return false;
}

}  // namespace

bool IsMovieFile(const vek::MBString& inPath) { return HasExtension(inPath, kMovieExtensions); }

bool IsPlayedFile(const vek::MBString& inPath) {
  for (const PlayedKind& kind : kPlayedKinds)
    if (HasExtension(inPath, kind.mExtensions)) return true;
  return false;
}

std::string NotPlayedReason(const vek::MBString& inPath) {
  std::string played;
  for (size_t i = 0; i < std::size(kPlayedKinds); ++i) {
    played += i == 0 ? "" : i + 1 < std::size(kPlayedKinds) ? ", " : " and ";
    played += std::string(kPlayedKinds[i].mWhat) + " (";
    const std::vector<const char*>& extensions = kPlayedKinds[i].mExtensions;
    for (size_t e = 0; e < extensions.size(); ++e) played += std::string(e == 0 ? "" : ", ") + extensions[e];
    played += ")";
  }
  const std::string extension = vek::Path(inPath).GetParts(vek::kPathExtension).GetUTF8();
  return "no frame source takes it: " + played + " are played, " +
         (extension.empty() ? std::string("and a file without an extension is none of them")
                            : "and ." + extension + " is not among them");
}

}  // namespace lumora
