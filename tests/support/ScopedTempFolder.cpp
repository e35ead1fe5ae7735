#include "tests/support/ScopedTempFolder.h"

#include <cstdio>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::testing {
namespace {

int RemoveEntry(const char* inPath, const struct stat*, int, struct FTW*) {
  ::remove(inPath);
  return 0;
}

void MakeParents(const std::string& inPath) {
  for (size_t slash = inPath.find('/', 1); slash != std::string::npos; slash = inPath.find('/', slash + 1))
    ::mkdir(inPath.substr(0, slash).c_str(), 0777);
}

}  // namespace

ScopedTempFolder::ScopedTempFolder() {
  char pattern[] = "/tmp/vktXXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a folder under /tmp");
  mPath = pattern;
}

ScopedTempFolder::~ScopedTempFolder() { ::nftw(mPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string ScopedTempFolder::File(std::string_view inName) const { return mPath + "/" + std::string(inName); }

std::string ScopedTempFolder::Write(std::string_view inName, std::string_view inBytes) const {
  const std::string path = File(inName);
  MakeParents(path);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  const size_t written = std::fwrite(inBytes.data(), 1, inBytes.size(), file);
  std::fclose(file);
  if (written != inBytes.size()) throw std::runtime_error("short write to " + path);
  return path;
}

std::string ScopedTempFolder::Read(std::string_view inName) const {
  std::string bytes;
  FILE* file = std::fopen(File(inName).c_str(), "rbe");
  if (!file) return bytes;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

std::string ScopedTempFolder::MakeFolder(std::string_view inName) const {
  const std::string path = File(inName);
  MakeParents(path + "/");
  return path;
}

}  // namespace vek::testing
