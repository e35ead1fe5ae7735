#include "tests/unit_install_manager/RemovalLogFixture.h"
#include "unit_install_manager/manager/LoggedRegistry.h"
#include "unit_install_manager/manager/ProductRegistryRemoval.h"
#include "vek/Registry.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

constexpr int kView32 = 1;
constexpr int kView64 = 2;

using RemovalLogTest = testing::RemovalLogFixture;
using LoggedRegistryTest = testing::RemovalLogFixture;

TEST_F(RemovalLogTest, AppendsAsWrittenAndWritesNothingWhileOff) {
  RemovalLog::Get().Write("--------------------------\n");
  RemovalLog::Get().Printf("%s: %d\n", "first", 1);
  RemovalLog::Get().Close();
  EXPECT_FALSE(RemovalLog::Get().IsOn());
  RemovalLog::Get().Printf("%s\n", "lost");
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\Quiet\\v", "x", kView32));
  EXPECT_TRUE(DeleteRegKeyLogged(3, "Software\\Vek\\Quiet"));
  EXPECT_FALSE(RegistryKeyExists(3, "Software\\Vek\\Quiet", kView32));

  // A second run appends to what the first left.
  ASSERT_TRUE(RemovalLog::Get().Open(kLogPath));
  RemovalLog::Get().Write("again");
  EXPECT_EQ(LogText(), "--------------------------\nfirst: 1\nagain");
  struct stat info;
  ASSERT_EQ(::stat(platform::fs::ToNativePath(kLogPath).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RemovalLogTest, RefusesALinkInPlaceOfTheFile) {
  RemovalLog::Get().Close();
  const std::string target = mRoot.Path() + "/elsewhere";
  const std::string link = platform::fs::ToNativePath("C:\\linked.log");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(RemovalLog::Get().Open("C:\\linked.log"));
  EXPECT_FALSE(RemovalLog::Get().IsOn());
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST_F(LoggedRegistryTest, EachChangeWritesItsLine) {
  for (int view : {kView32, kView64}) ASSERT_TRUE(RegistryWriteString(4, "CLSID\\{X}\\Sub\\v", "x", view));
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\Values\\Present", "x", kView32));

  EXPECT_TRUE(DeleteRegKeyLogged(4, "CLSID\\{X}"));
  EXPECT_TRUE(RegistryKeyExists(4, "CLSID\\{X}", kView64));
  EXPECT_TRUE(DeleteRegKey64Logged(4, "CLSID\\{X}"));
  EXPECT_FALSE(RegistryKeyExists(4, "CLSID\\{X}", kView64));
  EXPECT_FALSE(DeleteRegKeyLogged(4, "CLSID\\{X}"));
  EXPECT_FALSE(DeleteRegKeyLogged(9, "Software\\Vek"));
  EXPECT_TRUE(RegistryKeyExists(3, "Software\\Vek", kView32));

  EXPECT_TRUE(DeleteRegValueLogged(3, "Software\\Vek\\Values", "Present"));
  EXPECT_FALSE(DeleteRegValueLogged(3, "Software\\Vek\\Values", "Present"));
  EXPECT_FALSE(DeleteRegValueLogged(3, "Software\\Vek\\Nowhere", "Present"));
  EXPECT_FALSE(DeleteRegValueLogged(9, "Software\\Vek\\Values", "Present"));

  EXPECT_TRUE(WriteRegStrLogged("Software\\Vek\\Installed\\Unit\\panel", "Label", "gm"));
  EXPECT_EQ(RegistryGetString(3, "Software\\Vek\\Installed\\Unit\\panel\\Label", false, kView32), "gm");
  EXPECT_FALSE(WriteRegStrLogged("Software\\\\Vek", "Label", "a = b"));

  EXPECT_EQ(LogText(),
            "Done: DeleteRegKey [HKCR\\CLSID\\{X}]\n"
            "Done: DeleteRegKey64 [HKCR\\CLSID\\{X}]\n"
            "Not done: DeleteRegKey [HKCR\\CLSID\\{X}]\n"
            "Not done: DeleteRegKey [ERROR!!\\Software\\Vek]\n"
            "Done: DeleteRegValue [HKLM\\Software\\Vek\\Values] Present\n"
            "Doesn't exist: DeleteRegValue [HKLM\\Software\\Vek\\Values] Present\n"
            "Doesn't exist: DeleteRegValue [HKLM\\Software\\Vek\\Nowhere] Present\n"
            "Not done: DeleteRegValue [ERROR!!\\Software\\Vek\\Values] Present\n"
            "Done: WriteRegStr [HKLM\\Software\\Vek\\Installed\\Unit\\panel]Label = gm\n"
            "Not done: WriteRegStr [HKLM\\Software\\\\Vek]Label = a = b\n");
}

TEST(RegistryScopeLogNameTest, NamesEveryScope) {
  const char* expected[] = {"HKCU", "HKLM", "HKCU-LM", "HKLM", "HKCR", "HKU", "ERROR!!"};
  for (int scope = 0; scope < 7; ++scope) EXPECT_STREQ(RegistryScopeLogName(scope), expected[scope]) << scope;
  EXPECT_STREQ(RegistryScopeLogName(-1), "ERROR!!");
}

TEST(RemovalListsTest, HoldWhatTheListsName) {
  EXPECT_EQ(ClassesRemovalKeys().size(), 84u);
  EXPECT_EQ(Classes64RemovalKeys().size(), 3u);
  EXPECT_EQ(MachineRemovalKeys().size(), 34u);
  EXPECT_EQ(UserRemovalKeys().size(), 5u);
  EXPECT_STREQ(ClassesRemovalKeys().front(), ".LumoraCapture");
  EXPECT_STREQ(ClassesRemovalKeys().back(), "SystemFileAssociations\\.LumoraStream");
  EXPECT_STREQ(Classes64RemovalKeys()[2],
               "CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\{778ABFB2-E87B-48A2-8D33-675150FCF8A2}");
  EXPECT_STREQ(MachineRemovalKeys()[4],
               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\Handlers\\"
               "LumoraPlayDVDMovieOnArrival");
  EXPECT_STREQ(MachineRemovalKeys()[5], "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bundle-essentials");
  EXPECT_STREQ(MachineRemovalKeys().back(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dio-ogl-sdk-pkg");
  EXPECT_STREQ(UserRemovalKeys().back(),
               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu2\\Programs\\Vek");
}

// A machine holding every listed key but two classes keys, the searched values and keys, and
// foreign entries beside each of them; three user hives, the last without any listed key.
class ProductRegistryRemovalFixture : public testing::RemovalLogFixture {
protected:
  static constexpr const char* kMissingClassesKeys[] = {".LumoraGame", "LumoraDVD"};
  static constexpr const char* kFullHives[] = {"1001", "1002"};
  static constexpr char kEmptyHive[] = "1003";
  static constexpr char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

  static void Plant(int inScope, const std::string& inPath, const char* inText = "x", int inView = kView32) {
    ASSERT_TRUE(RegistryWriteString(inScope, MBString(inPath.c_str()), MBString(inText), inView)) << inPath;
  }
  static void PlantValue(int inScope, const std::string& inKey, const char* inName) {
    ASSERT_TRUE(RegistryWriteValue(inScope, MBString(inKey.c_str()), MBString(inName), Variant(1), false, kView32));
  }
  static bool Has(int inScope, const std::string& inKey, int inView = kView32) {
    return RegistryKeyExists(inScope, MBString(inKey.c_str()), inView);
  }
  static bool HasValue(int inScope, const std::string& inKey, const char* inName) {
    return RegistryGetValueSize(MBString(inKey.c_str()), MBString(inName), inScope, kView32) >= 0;
  }

  void SetUp() override {
    RemovalLogFixture::SetUp();
    for (const char* key : ClassesRemovalKeys())
      if (!IsMissing(key)) Plant(4, std::string(key) + "\\v");
    for (const char* key : Classes64RemovalKeys()) Plant(4, std::string(key) + "\\v", "x", kView64);
    for (const char* key : MachineRemovalKeys()) Plant(3, std::string(key) + "\\v");
    for (const char* hive : kFullHives)
      for (const char* key : UserRemovalKeys()) Plant(5, std::string(hive) + "\\" + key + "\\v");
    Plant(5, std::string(kEmptyHive) + "\\SOFTWARE\\Other\\v");

    Plant(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\LUMORA", "lumora.cpl");
    Plant(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\Other", "other.cpl");
    Plant(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\LumoraControlPanel", "panel.exe");
    Plant(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Other", "other.exe");

    PlantValue(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", "C:\\Vek\\lumoracore.dll");
    PlantValue(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", "C:\\Windows\\other.dll");
    const std::string autoplay =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\EventHandlers\\"
        "PlayDVDMovieOnArrival\\";
    Plant(3, autoplay + "LumoraPlayDVDMovieOnArrival");
    Plant(3, autoplay + "OtherPlayer");
    Plant(4, "SystemFileAssociations\\.mp4\\shell\\Play_with_Lumora_Vidlune\\command\\v");
    Plant(4, "SystemFileAssociations\\.mp4\\shell\\Play_with_Other\\v");
    Plant(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\LumoraVidlune.exe\\v");
    Plant(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\other.exe\\v");

    Plant(3, std::string(kUninstall) + "\\{0A1B}\\Publisher", "VEKMONT IMAGING Inc.");
    Plant(3, std::string(kUninstall) + "\\Foreign\\Publisher", "Vekmont Imagery");
    Plant(5, std::string("1002\\") + kUninstall + "\\OldViewer\\Publisher", "Vekmont Imaging, Ltd.");

    for (const char* hive : kFullHives) {
      Plant(5, std::string(hive) + "\\Control Panel\\MMCPL\\Lumora Control Panel", "panel.cpl");
      Plant(5, std::string(hive) + "\\Control Panel\\MMCPL\\Desk", "desk.cpl");
      Plant(5, std::string(hive) + "\\Control Panel\\PowerCfg\\PowerPolicies\\3\\Name", "Lumora Presentation");
      Plant(5, std::string(hive) + "\\Control Panel\\PowerCfg\\PowerPolicies\\0\\Name", "Home/Office Desk");
    }
  }

  static bool IsMissing(const std::string& inKey) {
    for (const char* missing : kMissingClassesKeys)
      if (inKey == missing) return true;
    return false;
  }

  static std::vector<std::string> Hives() {
    std::vector<std::string> hives;
    const int count = RegistryCountEntries(MBString(), 5, true);
    for (int index = 0; index < count; ++index) hives.push_back(RegistryEnumName(MBString(), 5, index, true).ToUTF8());
    return hives;
  }
};

TEST_F(ProductRegistryRemovalFixture, DeletesTheListsAndWhatTheSearchesFind) {
  const std::vector<std::string> hives = Hives();
  ASSERT_GE(hives.size(), 3u);
  RemoveProductRegistry();

  // The whole log, built from the lists in their order: two statuses, the scope's name and the key.
  std::string expected;
  auto line = [&](bool inDone, const std::string& inText) { expected += (inDone ? "Done: " : "Not done: ") + inText + "\n"; };
  for (const char* key : ClassesRemovalKeys()) line(!IsMissing(key), std::string("DeleteRegKey [HKCR\\") + key + "]");
  for (const char* key : Classes64RemovalKeys()) line(true, std::string("DeleteRegKey64 [HKCR\\") + key + "]");
  for (const char* key : MachineRemovalKeys()) line(true, std::string("DeleteRegKey [HKLM\\") + key + "]");
  for (const std::string& hive : hives) {
    const bool full = hive == kFullHives[0] || hive == kFullHives[1];
    for (const char* key : UserRemovalKeys()) line(full, "DeleteRegKey [HKU\\" + hive + "\\" + key + "]");
  }
  line(true, "DeleteRegValue [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls] LUMORA");
  line(true, "DeleteRegValue [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run] LumoraControlPanel");
  line(true, "DeleteRegValue [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls] C:\\Vek\\lumoracore.dll");
  line(true,
       "DeleteRegValue [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\"
       "EventHandlers\\PlayDVDMovieOnArrival] LumoraPlayDVDMovieOnArrival");
  // The key search also finds the key below the one it names, gone with it by then.
  line(true, "DeleteRegKey [HKCR\\SystemFileAssociations\\.mp4\\shell\\Play_with_Lumora_Vidlune]");
  line(false, "DeleteRegKey [HKCR\\SystemFileAssociations\\.mp4\\shell\\Play_with_Lumora_Vidlune\\command]");
  line(true, "DeleteRegKey [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0A1B}]");
  line(true, "DeleteRegKey [HKU\\1002\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OldViewer]");
  line(true, "DeleteRegKey [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\LumoraVidlune.exe]");
  for (const char* hive : kFullHives)
    line(true, std::string("DeleteRegValue [HKU\\") + hive + "\\Control Panel\\MMCPL] Lumora Control Panel");
  for (const char* hive : kFullHives)
    line(true, std::string("DeleteRegKey [HKU\\") + hive + "\\Control Panel\\PowerCfg\\PowerPolicies\\3]");
  EXPECT_EQ(LogText(), expected);

  // What was listed or found is gone, in both views where the 64-bit list names it.
  for (const char* key : ClassesRemovalKeys()) EXPECT_FALSE(Has(4, key)) << key;
  for (const char* key : Classes64RemovalKeys()) EXPECT_FALSE(Has(4, key, kView64)) << key;
  for (const char* key : MachineRemovalKeys()) EXPECT_FALSE(Has(3, key)) << key;
  for (const char* hive : kFullHives)
    for (const char* key : UserRemovalKeys()) EXPECT_FALSE(Has(5, std::string(hive) + "\\" + key)) << key;

  // Foreign entries beside them stay.
  EXPECT_TRUE(HasValue(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls", "Other"));
  EXPECT_TRUE(HasValue(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Other"));
  EXPECT_TRUE(HasValue(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", "C:\\Windows\\other.dll"));
  EXPECT_TRUE(HasValue(3,
                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\EventHandlers\\"
                       "PlayDVDMovieOnArrival",
                       "OtherPlayer"));
  EXPECT_TRUE(Has(4, "SystemFileAssociations\\.mp4\\shell\\Play_with_Other"));
  EXPECT_TRUE(Has(3, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\other.exe"));
  EXPECT_TRUE(Has(3, std::string(kUninstall) + "\\Foreign"));
  EXPECT_TRUE(Has(5, std::string(kEmptyHive) + "\\SOFTWARE\\Other"));
  for (const char* hive : kFullHives) {
    EXPECT_TRUE(HasValue(5, std::string(hive) + "\\Control Panel\\MMCPL", "Desk"));
    EXPECT_TRUE(Has(5, std::string(hive) + "\\Control Panel\\PowerCfg\\PowerPolicies\\0"));
  }
}

TEST_F(ProductRegistryRemovalFixture, TheFamilyKeyGoesFromTheSixtyFourBitViewToo) {
  // As the installer leaves it: the family's key in both views, a foreign key beside the 64-bit one.
  Plant(3, "SOFTWARE\\Vek\\Installed\\Unit\\LumoraVistaro\\InstallDir", "C:\\Program Files\\Vek", kView64);
  Plant(3, "SOFTWARE\\VekOther\\v", "x", kView64);
  RemoveProductRegistry();
  const std::string log = LogText();
  const std::string machineLast =
      std::string("Done: DeleteRegKey [HKLM\\") + MachineRemovalKeys().back() + "]\n";
  const size_t at = log.find(machineLast);
  ASSERT_NE(at, std::string::npos);
  // Right after the machine's list.
  const std::string wide = "Done: DeleteRegKey64 [HKLM\\SOFTWARE\\Vek]\n";
  EXPECT_EQ(log.substr(at + machineLast.size(), wide.size()), wide);
  EXPECT_FALSE(Has(3, "SOFTWARE\\Vek", kView64));
  EXPECT_FALSE(Has(3, "SOFTWARE\\Vek"));
  EXPECT_TRUE(Has(3, "SOFTWARE\\VekOther", kView64));
}

TEST_F(ProductRegistryRemovalFixture, PublisherEntriesGoOnTheirOwn) {
  RemovePublisherUninstallEntries();
  EXPECT_EQ(LogText(),
            "Done: DeleteRegKey [HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0A1B}]\n"
            "Done: DeleteRegKey [HKU\\1002\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OldViewer]\n");
  EXPECT_TRUE(Has(3, std::string(kUninstall) + "\\Foreign"));
  EXPECT_TRUE(Has(3, std::string(kUninstall) + "\\bundle-essentials"));
}

}  // namespace
}  // namespace vek
