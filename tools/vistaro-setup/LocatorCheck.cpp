#include "tools/vistaro-setup/LocatorCheck.h"

#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/service/PlayedFiles.h"
#include "unit_webcam_service/service/SourceStatusTexts.h"
#include "unit_webcam_service/sources/GeneratedSource.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "vek/MBString.h"
#include "vek/Path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora::setup {

namespace {

std::string Lower(std::string inText) {
  std::transform(inText.begin(), inText.end(), inText.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return inText;
}

// The scheme of a locator ("gen", "capture", ...), or an empty text for a path. One letter before
// the colon is a drive.
std::string SchemeOf(const std::string& inLocator) {
  const size_t colon = inLocator.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(inLocator[0]))) return {};
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(inLocator[i]);
    if (!std::isalnum(c) && c != '+' && c != '.' && c != '-') return {};
  }
  return Lower(inLocator.substr(0, colon));
}

bool IsDrivePath(const std::string& inLocator) {
  return inLocator.size() >= 2 && inLocator[1] == ':' && std::isalpha(static_cast<unsigned char>(inLocator[0]));
}

std::string ExtensionOf(const std::string& inPath) {
  const size_t slash = inPath.find_last_of('/');
  const size_t dot = inPath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(inPath.substr(dot + 1));
}

// The colours of a generated picture that read as no colour, which would leave it black.
bool CheckColours(const std::string& inLocator, std::string& outError) {
  std::vector<std::string> unread;
  GeneratedSource::ReadSettings(vek::Path(vek::MBString(inLocator.c_str())), &unread);
  if (unread.empty()) return true;
  outError = "not a colour: \"" + unread.front() + "\" in " + inLocator +
             " (a colour name such as green, or RRGGBB in hexadecimal)";
  return false;
}

// The first bytes of a movie container the camera's decoders take.
bool HoldsMovieContainer(const unsigned char* inBytes, size_t inSize) {
  const auto at = [&](size_t inOffset, const char* inText, size_t inLength) {
    return inSize >= inOffset + inLength && std::memcmp(inBytes + inOffset, inText, inLength) == 0;
  };
  if (at(0, "RIFF", 4) && at(8, "AVI", 3)) return true;
  for (const char* atom : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
    if (at(4, atom, 4)) return true;
  if (at(0, "\x1A\x45\xDF\xA3", 4)) return true;                       // Matroska, WebM
  if (at(0, "\x00\x00\x01\xBA", 4) || at(0, "\x00\x00\x01\xB3", 4)) return true;  // MPEG program stream, video
  if (at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return true;       // ASF
  // Transport streams: sync bytes 188 apart, plain or with the 4-byte time code of .m2ts.
  for (const size_t start : {size_t(0), size_t(4)}) {
    const size_t stride = start == 0 ? 188 : 192;
    if (inSize >= start + stride + 1 && inBytes[start] == 0x47 && inBytes[start + stride] == 0x47) return true;
  }
  return false;
}

// A file with a movie's name whose first bytes are no movie container the camera's decoders take
// (a text file named .mp4) is refused; other files are left to their sources.
bool CheckMovieContent(const std::string& inPath, std::string& outError) {
  if (!IsMovieExtension(ExtensionOf(inPath))) return true;
  unsigned char head[200] = {};
  size_t got = 0;
  if (FILE* file = std::fopen(inPath.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
  }
  if (HoldsMovieContainer(head, got)) return true;
  outError = inPath + " is not a movie: it holds none of the movie kinds the camera plays";
  return false;
}

// A file of no kind a source plays (a .gif) would only show a card: refused with the kinds that are
// played, as the service would say it.
bool CheckPlayedKind(const std::string& inPath, std::string& outError) {
  const vek::MBString path(inPath.c_str());
  if (IsPlayedFile(path)) return true;
  outError = inPath + ": " + NotPlayedReason(path);
  return false;
}

// A file the image file layer reads (by its extension) is decoded as the service decodes it: one
// whose pixels cannot all be read (cut short, or corrupt) is refused, in the words the service would
// use. Other failures are left to the service, which names them.
bool CheckPictureContent(const std::string& inPath, std::string& outError) {
  const vek::Path path{vek::MBString(inPath.c_str())};
  if (vek::gfx::ImageFormatFromPath(path) == vek::image::kImageFormatUnknown) return true;
  vek::gfx::TakeDamagedPicture();
  vek::gfx::Image picture;
  if (vek::gfx::LoadImage(picture, path) || !vek::gfx::TakeDamagedPicture()) return true;
  outError = inPath + ": " + FindSourceStatusText(ecSourcePictureDamaged)->mMeaning;
  return false;
}

}  // namespace

std::string WorkingFolder() {
  char folder[PATH_MAX];
  return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string();
}

std::string AbsoluteLocator(const std::string& inLocator, const std::string& inFolder) {
  if (inLocator.empty() || inLocator[0] == '/' || inLocator[0] == '\\' || IsDrivePath(inLocator) ||
      !SchemeOf(inLocator).empty() || inFolder.empty())
    return inLocator;
  std::string relative = inLocator;
  while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
  if (relative.empty() || relative == ".") return inFolder;
  return inFolder + (inFolder.back() == '/' ? "" : "/") + relative;
}

bool IsMovieExtension(const std::string& inExtension) {
  static const std::array<const char*, 10> kExtensions = {"avi", "mp4", "m4v", "mov", "mkv",
                                                          "webm", "mpg", "ts", "wmv", "asf"};
  const std::string extension = Lower(inExtension);
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&](const char* e) { return extension == e; });
}

bool CheckCameraLocator(const std::string& inLocator, std::string& outError) {
  const std::string scheme = SchemeOf(inLocator);
  if (scheme == "gen") return CheckColours(inLocator, outError);
  if (!scheme.empty() || inLocator.empty() || inLocator[0] != '/') return true;
  struct stat st {};
  if (stat(inLocator.c_str(), &st) != 0) {
    outError = inLocator + (errno == ENOENT || errno == ENOTDIR ? " does not exist" : " cannot be reached by this user");
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    outError = inLocator + " is a folder, not a file the camera can play";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    outError = inLocator + " is not a plain file (a pipe or a device): the camera cannot play it";
    return false;
  }

  if (access(inLocator.c_str(), R_OK) != 0) {
    outError = inLocator + " is not a file this user can read";
    return false;
  }
  return CheckPlayedKind(inLocator, outError) && CheckMovieContent(inLocator, outError) &&
         CheckPictureContent(inLocator, outError);
}

bool CheckBackgroundLocator(const std::string& inLocator, std::string& outError) {
  const std::string scheme = SchemeOf(inLocator);
  if (scheme == "gen") return CheckColours(inLocator, outError);
  if (!scheme.empty() || inLocator.empty() || inLocator[0] != '/') return true;
  struct stat st {};
  if (stat(inLocator.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(inLocator.c_str(), R_OK) != 0) {
    outError = inLocator + " is not a file this user can read";
    return false;
  }
  return CheckPlayedKind(inLocator, outError) && CheckMovieContent(inLocator, outError) &&
         CheckPictureContent(inLocator, outError);
}

}  // namespace lumora::setup
