// Opening files: the runtime library's modes, and what never opens as a file (a folder, a FIFO, a
// socket), refused without waiting for a peer that may never come.
#include "platform/fs/FileSystem.h"

#include "platform/wintypes/HResult.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace platform::fs;
using vek::testing::ScopedTempFolder;

std::string ReadStream(FILE* inFile) {
  std::string bytes;
  char buffer[64];
  std::rewind(inFile);
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, inFile)) > 0;) bytes.append(buffer, got);
  return bytes;
}

TEST(FileSystem, ModesReadWriteAppendAndCreateAsTheRuntimeLibraryDoes) {
  ScopedTempFolder folder;
  const std::string path = folder.Write("file.txt", "abc");
  const struct {
    const char* mode;
    const char* write;
    const char* after;  // the file's bytes afterwards
  } cases[] = {
      {"r", "", "abc"},     {"rb", "", "abc"},      {"r+", "X", "Xbc"},   {"rb+", "Y", "Ybc"},
      {"w", "new", "new"}, {"wb", "12", "12"},     {"a", "+", "12+"},    {"ab+", "-", "12+-"},
      {"w+", "z", "z"},
  };
  for (const auto& c : cases) {
    FILE* file = OpenFile(path, c.mode);
    ASSERT_NE(file, nullptr) << c.mode;
    if (*c.write != 0) EXPECT_EQ(std::fwrite(c.write, 1, std::strlen(c.write), file), std::strlen(c.write)) << c.mode;
    std::fclose(file);
    EXPECT_EQ(folder.Read("file.txt"), c.after) << c.mode;
  }
  FILE* file = OpenFile(path, "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadStream(file), "z");
  EXPECT_NE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);
  std::fclose(file);
  EXPECT_EQ(OpenFile(path, "wx"), nullptr);  // exists already
  EXPECT_EQ(OpenFile(folder.File("missing"), "r"), nullptr);
  EXPECT_EQ(LastError(), platform::com::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenFile(path, "q"), nullptr);
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(FileExists(folder.File("missing")));
}

// Each of these returns at once: nothing writes into the FIFO and nobody listens on the socket.
TEST(FileSystem, FoldersFifosAndSocketsAreNoFiles) {
  ScopedTempFolder folder;
  const std::string fifo = folder.File("cam.avi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder.File("sock.avi");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const std::string& path : {fifo, socketPath, folder.Path()}) {
    EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_EQ(OpenFile(path, "r"), nullptr) << path;
    EXPECT_NE(LastError(), platform::com::ERROR_SUCCESS) << path;
    EXPECT_EQ(OpenFile(path, "rb+"), nullptr) << path;
    EXPECT_EQ(OpenForReading(path), -1) << path;
  }
  ::close(listener);
}

}  // namespace

namespace {

TEST(FileSystem, PathsAreFoundIgnoringCaseAsWindowsFindsThem) {
  ScopedTempFolder folder;
  const std::string base = folder.Path();
  ASSERT_EQ(mkdir((base + "/Program Files").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/Program Files/Vek").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/Program Files/VEK").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/exact").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/EXACT").c_str(), 0700), 0);
  struct Case {
    std::string mAsked;
    std::string mFound;
  } const cases[] = {
      {base + "/program files/vek", base + "/Program Files/VEK"},  // "VEK" sorts before "Vek"
      {base + "\\PROGRAM FILES\\Vek\\", base + "/Program Files/Vek/"},
      {base + "/Exact", base + "/EXACT"},
      {base + "/exact", base + "/exact"},                       // as written wins
      {base + "/program files/none/Sub", base + "/Program Files/none/Sub"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NativePathIgnoringCase(c.mAsked), c.mFound) << c.mAsked;
}

}  // namespace
