// The file operations of ByteBuffer, apart from its memory handling.
#include "platform/fs/FileSystem.h"
#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/Path.h"
#include "vek/Registry.h"

namespace vek {

namespace {

constexpr const char* kDataFilesKey = "Software\\Vek\\Files\\";

}  // namespace

uint32_t ByteBuffer::LoadFile(const Path& inPath) {
  const int fd = platform::fs::OpenForReading(inPath.GetParts(kPathFull).GetUTF8());
  if (fd < 0) return 0;
  int64_t fileSize = 0;
  uint32_t size = 0;
  // A file of 4 GiB or more does not fit a buffer: it reads as unreadable, never cut short.
  if (platform::fs::GetFileSize(fd, fileSize) && fileSize > 0 && fileSize <= int64_t(UINT32_MAX)) {
    size = uint32_t(fileSize);
    Resize(size);
    // A wrapped buffer that cannot take the file is never written past.
    uint32_t total = mLength == size ? 0 : size;
    while (total < size) {
      platform::fs::DWORD read = 0;
      if (!platform::fs::ReadFile(fd, mData + total, size - total, read) || read == 0) break;
      total += read;
    }
    if (mLength != size || total < size) size = 0;
  }
  platform::fs::CloseFile(fd);
  return size;
}

bool ByteBuffer::LoadDataFile(const MBString& inName) {
  const MBString recorded(RegistryGetString(1, MBString(kDataFilesKey) + inName));
  Path path(recorded);
  if (recorded.IsEmpty() || !path.Exists()) path = Path(inName);
  return LoadFile(path) != 0;
}

}  // namespace vek
