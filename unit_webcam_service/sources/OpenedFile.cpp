#include "unit_webcam_service/sources/OpenedFile.h"

#include "platform/fs/PathMapping.h"
#include "platform/session/UserFiles.h"

#include <cerrno>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace lumora {

OpenedFile::~OpenedFile() {
  if (mDescriptor >= 0) ::close(mDescriptor);
}

vek::MBString OpenedFile::GetReadPath() const {
  return vek::MBString("/proc/self/fd/" + std::to_string(mDescriptor));
}

bool OpenedFile::ReadAll(std::string& outBytes, size_t inLimit) const {
  outBytes.clear();
  char buffer[16384];
  for (off_t at = 0;;) {
    // At the descriptor's own offsets: another reader of the same file keeps its place.
    const ssize_t got = ::pread(mDescriptor, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (outBytes.size() + size_t(got) > inLimit) return false;
    outBytes.append(buffer, size_t(got));
    at += got;
  }
}

std::shared_ptr<const OpenedFile> OpenFileFor(const FileOpener& inOpener, const vek::Path& inPath, int& outError) {
  outError = 0;
  // A network address has no files beside it.
  if (inPath.IsLocator()) {
    outError = ENOENT;
    return nullptr;
  }
  // Paths keep the Windows form; the file system takes the POSIX one.
  const std::string native = platform::fs::ToNativePath(inPath.GetText().GetUTF8());
  if (native.empty()) {
    outError = ENOENT;
    return nullptr;
  }
  if (inOpener) return inOpener(native, outError);
  const int fd = platform::session::OpenFileForUser(nullptr, native, platform::session::FinalLink::kFollow, outError);
  return fd < 0 ? nullptr : std::make_shared<const OpenedFile>(fd);
}

}  // namespace lumora
