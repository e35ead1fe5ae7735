// The library loader: absolute recorded paths only, ownership and mode checks, freeing, and the
// family libraries' own registration.
#include "vek/LibraryLoader.h"

#include "tests/base/FakeLibraries.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vek::LibraryLoader;
using namespace vek::testing;

// True while the library at the path is in the process (the probe's own reference is dropped).
bool IsInProcess(const std::string& inPath) {
  void* handle = dlopen(inPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

std::string CopyLibrary(const ScopedTempFolder& inFolder, const std::string& inSource, const std::string& inName) {
  const std::string path = inFolder.File(inName);
  std::filesystem::copy_file(inSource, path, std::filesystem::copy_options::overwrite_existing);
  chmod(path.c_str(), 0755);
  return path;
}

void ExpectLoadFailure(const LibraryLoader& inLoader, const std::string& inFile) {
  EXPECT_FALSE(inLoader.IsLoaded());
  EXPECT_EQ(inLoader.GetStatus().GetCode(), vek::ecDynamicLibraryLoaderDllOpen);
  EXPECT_EQ(inLoader.GetStatus().GetDetails()["FILE"].AsString(), inFile);
}

class LibraryLoaderTest : public ::testing::Test {
protected:
  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
};

TEST_F(LibraryLoaderTest, EmptyNameLoadsNothing) {
  LibraryLoader loader("", true);
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_TRUE(loader.GetStatus().IsOK());
  EXPECT_EQ(loader.GetFunction("VekGetStringCount"), nullptr);
}

TEST_F(LibraryLoaderTest, LoadsByPathBindsExportsAndTheLibraryRecordsItself) {
  LibraryLoader loader(kFakeResourcePath);
  ASSERT_TRUE(loader.IsLoaded()) << loader.GetModule().LastError();
  EXPECT_TRUE(loader.GetStatus().IsOK());
  const auto count = loader.GetFunction<int (*)()>("VekGetStringCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(loader.GetFunction("NoSuchExport"), nullptr);
  EXPECT_EQ(vek::RegistryGetString(3, "Software\\Vek\\Dlls\\VekFakeResource", true, 1), kFakeResourcePath);
}

TEST_F(LibraryLoaderTest, MissingFilesAndBareNamesFail) {
  LibraryLoader missing("/nonexistent/libVekNothing.so");
  ExpectLoadFailure(missing, "/nonexistent/libVekNothing.so");

  // Neither the current folder nor the system's library path is searched.
  const std::string copy = CopyLibrary(mFolder, kFakePlainPath, "libVekFakeCopy.so");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(mFolder.Path());
  LibraryLoader bare("libVekFakeCopy.so");
  std::filesystem::current_path(previous);
  ExpectLoadFailure(bare, "libVekFakeCopy.so");
  LibraryLoader system("libc.so.6");
  ExpectLoadFailure(system, "libc.so.6");
}

TEST_F(LibraryLoaderTest, RefusesFilesOthersCanWrite) {
  const std::string path = CopyLibrary(mFolder, kFakePlainPath, "libVekFakeMode.so");
  struct Case {
    mode_t mMode;
    bool mLoads;
  } const cases[] = {{0755, true}, {0775, false}, {0757, false}, {0700, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.mMode), 0);
    LibraryLoader loader(path);
    EXPECT_EQ(loader.IsLoaded(), c.mLoads) << std::oct << c.mMode;
  }
  // A file owned by another user can be changed by that user.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
    LibraryLoader loader(path);
    ExpectLoadFailure(loader, path);
  }
}

TEST_F(LibraryLoaderTest, RefusesFilesInFoldersOthersCanChange) {
  const std::string folder = mFolder.MakeFolder("libs");
  const std::string path = CopyLibrary(mFolder, kFakePlainPath, "libs/libVekFakeFolder.so");
  const std::string link = mFolder.File("libVekFakeLink.so");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  struct Case {
    mode_t mMode;
    bool mLoads;
  } const cases[] = {{0755, true}, {0777, false}, {0775, false}, {01777, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(folder.c_str(), c.mMode), 0);
    // Through a link too: the folder of the file it leads to counts.
    for (const std::string& loaded : {path, link}) {
      LibraryLoader loader(loaded);
      EXPECT_EQ(loader.IsLoaded(), c.mLoads) << std::oct << c.mMode << " " << loaded;
    }
  }
}

TEST_F(LibraryLoaderTest, ASecondLoadFreesTheFirstWhenOwned) {
  const std::string first = CopyLibrary(mFolder, kFakePlainPath, "libVekFakeFirst.so");
  const std::string second = CopyLibrary(mFolder, kFakePlainPath, "libVekFakeSecond.so");
  {
    LibraryLoader loader(first);
    ASSERT_TRUE(IsInProcess(first));
    EXPECT_TRUE(loader.Load(second));
    EXPECT_FALSE(IsInProcess(first));
    EXPECT_TRUE(IsInProcess(second));
    // A failed load leaves nothing loaded and the failure in the status.
    EXPECT_FALSE(loader.Load("/nonexistent/libX.so"));
    EXPECT_FALSE(IsInProcess(second));
  }
  {
    LibraryLoader kept(first, false);
    EXPECT_TRUE(kept.Load(second));
    EXPECT_TRUE(IsInProcess(first)) << "not owned: stays loaded";
  }
  EXPECT_TRUE(IsInProcess(second));
}

TEST_F(LibraryLoaderTest, LoadsByNameFromTheSearchFoldersThenTheRecordedPath) {
  LibraryLoader loader;
  EXPECT_FALSE(loader.LoadFromSearchPath("Foo"));
  ExpectLoadFailure(loader, "");

  const std::string recorded = CopyLibrary(mFolder, kFakePlainPath, "libVekRecorded.so");
  ASSERT_TRUE(RecordLibrary("VekRecorded", recorded));
  EXPECT_TRUE(loader.LoadFromRegistry("VekRecorded"));
  EXPECT_EQ(loader.GetModule().Path(), recorded);

  ScopedTempFolder searched;
  const std::string found = CopyLibrary(searched, kFakePlainPath, "libVekRecorded.so");
  LibraryLoader::SearchFolders().push_back(vek::MBString(searched.Path()));
  EXPECT_TRUE(loader.LoadFromSearchPath("VekRecorded"));
  EXPECT_EQ(loader.GetModule().Path(), found);
  LibraryLoader::SearchFolders().clear();
  EXPECT_TRUE(loader.LoadFromSearchPath("VekRecorded"));
  EXPECT_EQ(loader.GetModule().Path(), recorded);
}

TEST(LibraryLoaderNames, FileNamesAndRecordedNames) {
  EXPECT_EQ(LibraryLoader::LibraryFileName("VekResource").GetUTF8(), "libVekResource.so");
  EXPECT_EQ(vek::RecordedLibraryName("/opt/x/libVekResource.so").GetUTF8(), "VekResource");
  EXPECT_EQ(vek::RecordedLibraryName("/opt/x/libVekMUI.so.1").GetUTF8(), "VekMUI");
  EXPECT_EQ(vek::RecordedLibraryName("Plain.so").GetUTF8(), "Plain");
}

}  // namespace
