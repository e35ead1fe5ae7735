// The report page: its fixed texts byte for byte, the hidden field that decodes back to the
// report's value text, the save request and its messages, and pages that cannot be written whole.
#include "tests/support/FileContents.h"
#include "unit_install_manager/system_checker/ReportPage.h"

#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vek {
namespace {

using testing::ScopedHeadlessUi;
using testing::ScopedMachineRoot;
using testing::ScopedTempFolder;

std::string Golden(const char* inName) { return vek::testing::ReadFileContents(std::string(CHECKER_DATA) + "/" + inName); }

std::string DecodeReferences(const std::string& inHtml) {
  std::string text;
  for (size_t i = 0; i < inHtml.size(); ++i) {
    if (inHtml.compare(i, 2, "&#") == 0) {
      const size_t end = inHtml.find(';', i);
      text += char(std::stoi(inHtml.substr(i + 2, end - i - 2)));
      i = end;
    } else {
      text += inHtml[i];
    }
  }
  return text;
}

std::string ValueText(const Variant& inValue) {
  FILE* file = std::tmpfile();
  inValue.WriteToFile(file);
  std::rewind(file);
  std::string text;
  char block[4096];
  for (size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, count);
  std::fclose(file);
  return text;
}

Variant SmallReport() {
  Variant report;
  report["OS"]["!Result"] = "Ok";
  report["OS"]["Details"]["VersionName"] = "Windows \"10\" = caf\xC3\xA9 <b>&";
  report["Apps"]["Details"]["Skype"] = Variant::GetInvalid();
  return report;
}

const std::string kAction = "https://support.example.com/support/diag_results.html";

TEST(ReportPage, ThePageIsItsFixedTextsAroundTheEscapedReport) {
  const std::string head = Golden("page-head.html");
  const std::string middle = Golden("page-middle.html");
  const std::string tail = Golden("page-tail.html");
  ASSERT_EQ(head.size(), 414u);
  ASSERT_EQ(tail.size(), 291u);
  EXPECT_EQ(ReportPageLead(), head + kAction + middle);
  EXPECT_EQ(ReportPageTail(), tail);

  Variant report = SmallReport();
  FILE* file = std::tmpfile();
  ASSERT_TRUE(WriteReportPage(file, report));
  std::rewind(file);
  std::string page;
  char block[4096];
  for (size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) page.append(block, count);
  std::fclose(file);

  ASSERT_GT(page.size(), ReportPageLead().size() + tail.size());
  EXPECT_EQ(page.substr(0, ReportPageLead().size()), ReportPageLead());
  EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
  const std::string field = page.substr(ReportPageLead().size(), page.size() - ReportPageLead().size() - tail.size());
  // Quotes, "=", "&" and "<" stand as references inside the field only (other bytes are escaped
  // by the value text itself).
  EXPECT_TRUE(std::regex_match(field, std::regex("([A-Za-z0-9\\n\\t (){}\\[\\]\\\\_]|&#[0-9]{1,3};)*")));
  EXPECT_NE(field.find("&#61; caf\\c3\\a9 &#60;b&#62;&#38;"), std::string::npos) << field;
  EXPECT_TRUE(std::regex_search(report["!Date"].AsString(), std::regex("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
  EXPECT_EQ(report["!MachineName"].GetType(), Variant::kString);
  EXPECT_EQ(DecodeReferences(field), ValueText(report));
  Variant back;
  ASSERT_TRUE(back.FromText(DecodeReferences(field), nullptr));
  EXPECT_EQ(back, report);
}

TEST(ReportPage, TheProposedNameCarriesTheLocalTime) {
  EXPECT_EQ(DefaultReportFileName("20240305140709"), MBString("Lumora-Diagnosis-20240305-140709.html"));
}

// A stream that takes nothing: the page is not reported as written.
TEST(ReportPage, AFailingStreamIsAFailedPage) {
  cookie_io_functions_t refusing = {};
  refusing.write = [](void*, const char*, size_t) -> ssize_t { return -1; };
  FILE* file = fopencookie(nullptr, "w", refusing);
  ASSERT_NE(file, nullptr);
  Variant report = SmallReport();
  EXPECT_FALSE(WriteReportPage(file, report));
  std::fclose(file);
}

class SavePageTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("HOME", mHome.Path().c_str(), 1); }
  void TearDown() override {
    if (mHadHome) setenv("HOME", mOldHome.c_str(), 1);
  }

  ScopedMachineRoot mRoot;
  ScopedTempFolder mHome;
  ScopedTempFolder mFolder;
  const char* mHomeText = std::getenv("HOME");
  bool mHadHome = mHomeText != nullptr;
  std::string mOldHome = mHomeText ? mHomeText : "";
};

TEST_F(SavePageTest, SavedNotSavedAndNotWritable) {
  const std::string target = mFolder.File("report.html");
  const std::string unreachable = mFolder.File("missing/report.html");
  struct Case {
    const char* mScript;
    bool mSaved;
    std::string mMessage;
    std::string mPath;
  } const cases[] = {
      {"save path=\"{target}\"", true, "Diagnostic information saved to \"" + target + "\".", target},
      {"save cancel", false, "Diagnostic information was not saved.", ""},
      {"save path=\"{unreachable}\"", false, "Error: Could not write to \"" + unreachable + "\".", unreachable},
  };
  for (const Case& c : cases) {
    std::string script = std::regex_replace(c.mScript, std::regex("\\{target\\}"), target);
    script = std::regex_replace(script, std::regex("\\{unreachable\\}"), unreachable);
    ScopedHeadlessUi ui(script);
    Variant report = SmallReport();
    MBString message, path;
    EXPECT_EQ(SaveReportPage(report, message, path), c.mSaved) << c.mScript;
    EXPECT_EQ(message.ToUTF8(), c.mMessage) << c.mScript;
    EXPECT_EQ(path.ToUTF8(), c.mPath) << c.mScript;
    const std::string request = ui.Lines("save-request").at(0);
    EXPECT_NE(request.find("\"title\":\"Save Diagnostic Information\""), std::string::npos);
    EXPECT_NE(request.find("\"folder\":\"" + mHome.Path() + "/Documents\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"file\":\"Lumora-Diagnosis-"), std::string::npos);
  }
  EXPECT_EQ(vek::testing::ReadFileContents(target).substr(0, 414), Golden("page-head.html"));

  // Unscripted, the proposed name in the documents folder is taken.
  ScopedHeadlessUi ui;
  Variant report = SmallReport();
  MBString message, path;
  ASSERT_TRUE(SaveReportPage(report, message, path));
  EXPECT_EQ(path.ToUTF8().rfind(mHome.Path() + "/Documents/Lumora-Diagnosis-", 0), 0u) << path.ToUTF8();
}

// A page cut short by the file-size limit is removed, and the message says so.
TEST_F(SavePageTest, APageThatCannotBeWrittenWholeIsRemoved) {
  const std::string target = mFolder.File("big.html");
  ScopedHeadlessUi ui("save path=\"" + target + "\"");
  Variant report = SmallReport();
  report["Big"] = std::string(64 * 1024, 'x');
  rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  MBString message, path;
  const bool saved = SaveReportPage(report, message, path);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(message.ToUTF8(), "Error: Could not write to \"" + target + "\".");
  struct stat info;
  EXPECT_NE(stat(target.c_str(), &info), 0);

  // A device that refuses the page is never removed.
  ScopedHeadlessUi full("save path=\"/dev/full\"");
  EXPECT_FALSE(SaveReportPage(report, message, path));
  EXPECT_EQ(message.ToUTF8(), "Error: Could not write to \"/dev/full\".");
  EXPECT_EQ(stat("/dev/full", &info), 0);
}

}  // namespace
}  // namespace vek
