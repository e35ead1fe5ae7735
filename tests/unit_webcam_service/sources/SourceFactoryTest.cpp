#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "tests/unit_webcam_service/sources/UserFileOpener.h"
#include "unit_webcam_service/sources/FrameSourceDelegate.h"
#include "unit_webcam_service/sources/SourceHandlerRegistry.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::testing {
namespace {

class SourceFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VEK_NO_HANDLE_EXCEPTION", "1", 1);
    ScriptedSource::RegisterAll();
    vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"), vek::MBString(mHandlers.Path()), 1);
  }
  void TearDown() override {
    ScriptedSource::UnregisterAll();
    unsetenv("VEK_NO_HANDLE_EXCEPTION");
  }
  SourceURI Locator(const std::string& inText, const char* inRecords = nullptr) {
    vek::Variant records(vek::Variant::kArray);
    if (inRecords) { EXPECT_TRUE(records.FromText(inRecords, nullptr)) << inRecords; }
    return SourceURI(vek::Path(vek::MBString(inText)), records);
  }
  std::string Media(const char* inName) { return mMedia.Path() + "/" + inName; }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mHandlers;
  vek::testing::ScopedTempFolder mMedia;
};

TEST_F(SourceFactoryTest, SourceClassOfTheRecords) {
  std::string name = "x";
  int count = -1;
  EXPECT_EQ(SourceURI::GetSourceClass(Locator("/m/a.avi"), name, &count), 0);
  EXPECT_EQ(SourceURI::GetSourceClass(Locator("/m/a.avi", "[{\"frame-source\" = \"Photo\"}, {\"frame-source\" = \"Photo\"}]"),
                                      name, &count),
            1);
  EXPECT_EQ(name, "Photo");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(SourceURI::GetSourceClass(
                Locator("/m/a.avi", "[{\"frame-source\" = \"DirectShow\"}, {\"frame-source\" = \"DirectShow\"}, "
                                    "{\"frame-source\" = \"Photo\"}, {\"frame-source\" = \"DirectShow\"}]"),
                name, &count),
            2);
  EXPECT_EQ(name, "DirectShow");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(SourceURI::GetSourceClass(Locator("/m/a.avi", "[{\"frame-source\" = \"photo\"}, {\"frame-source\" = \"Photo\"}]"),
                                      name, &count),
            2);  // names compare with case
}

TEST_F(SourceFactoryTest, NamedClassesAndTheirMediaInfo) {
  auto source = CreateFrameSource(Locator(Media("clip.avi"), "[{\"frame-source\" = \"WindowsMedia\", \"description\" = \"Movie\"}]"));
  ASSERT_NE(source, nullptr);
  auto* scripted = dynamic_cast<ScriptedSource*>(source.get());
  ASSERT_NE(scripted, nullptr);
  EXPECT_EQ(scripted->mClass, "WindowsMedia");
  EXPECT_EQ(source->GetDescription().GetUTF8(), "Movie");
  ASSERT_NE(scripted->GetMediaInfo(), nullptr);
  EXPECT_EQ(scripted->GetMediaInfo()->GetState(), MediaSidecar::kStateNone);  // reset: no document
  EXPECT_EQ(scripted->GetMediaInfo()->GetPath().GetParts(vek::kPathFileName).GetUTF8(), "clip.avi.LumoraInfo");

  EXPECT_EQ(CreateFrameSource(Locator(Media("clip.avi"), "[{\"frame-source\" = \"NoSuchClass\"}]")), nullptr);
  EXPECT_EQ(CreateFrameSource(Locator(Media("clip.avi"), "[{\"description\" = \"no class\"}]")), nullptr);
  // A class whose module did not install itself is unavailable.
  RegisterSourceClass("Photo", nullptr);
  EXPECT_FALSE(IsSourceClassAvailable("Photo"));
  EXPECT_EQ(CreateFrameSource(Locator(Media("a.jpg"), "[{\"frame-source\" = \"Photo\"}]")), nullptr);
  EXPECT_FALSE(RegisterSourceClass("Elsewhere", [](const SourceURI&) { return std::unique_ptr<FrameSource>(); }));
}

TEST_F(SourceFactoryTest, MediaInformationIsOpenedForTheUserWithoutIncludes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open files as another user";
  platform::session::UserIdentity nobody;
  ASSERT_TRUE(platform::session::LookUpUser(kNobody, nobody));
  ASSERT_EQ(chmod(mMedia.Path().c_str(), 0755), 0);
  mMedia.MakeFolder(".Lumora");
  ASSERT_EQ(chmod(mMedia.File(".Lumora").c_str(), 0755), 0);
  // Only root may read this document, which asks for depth mode (1).
  const std::string secret = WriteRootOnly(mMedia, "secret.LumoraInfo", "{\"State\" = 1}");
  const std::string secretValue = WriteRootOnly(mMedia, "state.txt", "1");
  ASSERT_FALSE(secret.empty());
  ASSERT_FALSE(secretValue.empty());
  const std::string own = WriteOwnedBy(mMedia, "own.LumoraInfo", "{\"State\" = 2}", nobody);
  ASSERT_FALSE(own.empty());
  const std::string including =
      WriteOwnedBy(mMedia, "including.LumoraInfo", "{\"State\" = \n#include \"" + secretValue + "\"\n}", nobody);
  ASSERT_FALSE(including.empty());

  const struct {
    const char* name;
    const std::string& document;  // what .Lumora/clip.avi.LumoraInfo links to
    int state;
  } cases[] = {
      {"the user's own document", own, MediaSidecar::kStateParallax},
      {"a link to a document only root may read", secret, MediaSidecar::kStateNone},
      // The include would be opened by name, with the service's rights.
      {"a document that includes a file", including, MediaSidecar::kStateNone},
  };
  const std::string sidecar = mMedia.File(".Lumora/clip.avi.LumoraInfo");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(sidecar.c_str());
    ASSERT_EQ(symlink(c.document.c_str(), sidecar.c_str()), 0);
    SourceURI locator = Locator(Media("clip.avi"), "[{\"frame-source\" = \"WindowsMedia\"}]");
    locator.mOpenFile = OpenerFor(nobody);
    auto source = CreateFrameSource(locator);
    auto* scripted = dynamic_cast<ScriptedSource*>(source.get());
    ASSERT_NE(scripted, nullptr);
    ASSERT_NE(scripted->GetMediaInfo(), nullptr);
    EXPECT_EQ(scripted->GetMediaInfo()->GetState(), c.state);
  }
}

TEST_F(SourceFactoryTest, HandlerFilesChooseByExtensionInPriorityOrder) {
  mHandlers.Write("movies.lmav",
                  "[{\"priority\" = 1, \"ext\" = \"avi|mpg\", \"frame-source\" = \"WindowsMedia\"},"
                  " {\"priority\" = 5, \"ext\" = \"AVI\", \"frame-source\" = \"DirectShow\", \"error-priority\" = 2}]");
  mHandlers.Write("ignored.txt", "[{\"ext\" = \".*\", \"frame-source\" = \"Photo\"}]");
  mHandlers.Write("single.LMAV", "{\"ext\" = \".*\", \"frame-source\" = \"Photo\"}");  // not an array
  mHandlers.Write("broken.lmav", "[{\"ext\" = ");
  mHandlers.MakeFolder("folder.lmav");

  const vek::Variant records = SourceHandlerRegistry::Instance().MatchRecords(Locator(Media("clip.Avi")));
  ASSERT_EQ(records.GetCount(), 2);
  EXPECT_EQ(records[0]["frame-source"].AsString(), "DirectShow");
  EXPECT_EQ(records[1]["frame-source"].AsString(), "WindowsMedia");
  EXPECT_EQ(SourceHandlerRegistry::Instance().GetHandlers().GetCount(), 2);

  auto source = CreateFrameSource(Locator(Media("clip.Avi")));
  ASSERT_NE(dynamic_cast<FrameSourceDelegate*>(source.get()), nullptr);
  ASSERT_FALSE(ScriptedSource::Created().empty());
  EXPECT_EQ(ScriptedSource::Created()[0]->mClass, "DirectShow");

  EXPECT_EQ(CreateFrameSource(Locator(Media("clip.mov"))), nullptr);
  // Only the whole extension matches.
  EXPECT_EQ(CreateFrameSource(Locator(Media("clip.avix"))), nullptr);
}

TEST_F(SourceFactoryTest, NoFallbackStopsTheScan) {
  mHandlers.Write("movies.lmav",
                  "[{\"priority\" = 1, \"ext\" = \"avi|mpg\", \"frame-source\" = \"WindowsMedia\"},"
                  " {\"priority\" = 5, \"ext\" = \"AVI\", \"frame-source\" = \"DirectShow\", \"allow-fallback\" = f}]");
  auto source = CreateFrameSource(Locator(Media("clip.Avi")));
  auto* scripted = dynamic_cast<ScriptedSource*>(source.get());
  ASSERT_NE(scripted, nullptr);
  EXPECT_EQ(scripted->mClass, "DirectShow");
  ASSERT_NE(scripted->GetMediaInfo(), nullptr);
}

TEST_F(SourceFactoryTest, CaptureRecordsGetTheDeviceSearchText) {
  mHandlers.Write("capture.lmav",
                  "[{\"protocol\" = \"capture\", \"frame-source\" = \"DirectShow\", \"config\" = [{\"width\" = 640}]},"
                  " {\"protocol\" = \"cap.*\", \"fullname\" = \"nothing\", \"frame-source\" = \"MediaFoundation\"},"
                  " {\"protocol\" = \"bad(\", \"frame-source\" = \"Photo\"}]");
  vek::Variant records =
      SourceHandlerRegistry::Instance().MatchRecords(Locator("capture://Front Camera?search=USB%20Cam"));
  ASSERT_EQ(records.GetCount(), 2);
  EXPECT_EQ(records[0]["config"][0]["device"]["search"].AsString(), "USB Cam");
  EXPECT_EQ(records[0]["config"][0]["width"].AsInt(), 640);
  EXPECT_EQ(records[1]["frame-source"].AsString(), "MediaFoundation");
  EXPECT_EQ(records[1].Find("config"), nullptr);  // not a "capture" record

  records = SourceHandlerRegistry::Instance().MatchRecords(Locator("capture://Front Camera"));
  EXPECT_EQ(records[0]["config"][0]["device"]["search"].AsString(), "Front Camera");
  // The handler list itself keeps no search text.
  EXPECT_EQ(SourceHandlerRegistry::Instance().GetHandlers()[0]["config"][0].Find("device"), nullptr);
}

TEST_F(SourceFactoryTest, FilesAreReadAgainOnlyWithTheSwitch) {
  EXPECT_EQ(CreateFrameSource(Locator(Media("a.mpg"))), nullptr);  // no handler files yet
  mHandlers.Write("a.lmav", "[{\"ext\" = \"mpg\", \"frame-source\" = \"MediaFoundation\"}]");
  EXPECT_NE(CreateFrameSource(Locator(Media("a.mpg"))), nullptr);
  unsetenv("VEK_NO_HANDLE_EXCEPTION");
  mHandlers.Write("a.lmav", "[{\"ext\" = \"mov\", \"frame-source\" = \"MediaFoundation\"}]");
  EXPECT_NE(CreateFrameSource(Locator(Media("a.mpg"))), nullptr);  // the list read before
  setenv("VEK_NO_HANDLE_EXCEPTION", "", 1);
  EXPECT_EQ(CreateFrameSource(Locator(Media("a.mpg"))), nullptr);
}

TEST_F(SourceFactoryTest, DepthSources) {
  EXPECT_TRUE(IsDepthSource(vek::MBString("intelpxc://camera")));
  EXPECT_TRUE(IsDepthSource(vek::MBString("IntelPXC://camera?width=640")));
  EXPECT_FALSE(IsDepthSource(vek::MBString("capture://camera")));
  EXPECT_FALSE(IsDepthSource(vek::MBString(Media("missing.seq"))));
  RegisterDepthSequenceProbe([](const vek::Path& inPath) { return inPath.GetParts(vek::kPathExtension) == vek::MBString("seq"); });
  EXPECT_TRUE(IsDepthSource(vek::MBString(Media("depth.seq"))));
  RegisterDepthSequenceProbe(nullptr);
}

}  // namespace
}  // namespace lumora::testing
