// Status objects: first error wins, foreign codes and their tables, details, the log line.
#include "vek/ResourceTables.h"
#include "vek/Status.h"

#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>

namespace {

using platform::com::E_FAIL;
using platform::com::S_FALSE;
using vek::Status;
using vek::Variant;

// A status whose lines go to a temporary file that the test reads back.
class LoggedStatus {
public:
  explicit LoggedStatus(int inFlags) : mFile(std::tmpfile()) {
    mStatus.SetLogFlags(inFlags);
    mStatus.SetLogFile(mFile);
  }
  ~LoggedStatus() {
    mStatus.SetLogFile(nullptr);
    std::fclose(mFile);
  }
  Status& operator*() { return mStatus; }
  Status* operator->() { return &mStatus; }
  // Everything written so far, and forget it.
  std::string Take() {
    std::fflush(mFile);
    std::string text;
    std::rewind(mFile);
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, mFile)) > 0) text.append(buffer, read);
    std::fclose(mFile);
    mFile = std::tmpfile();
    mStatus.SetLogFile(mFile);
    return text;
  }

private:
  Status mStatus;
  FILE* mFile;
};

constexpr uint32_t kCode = 0x40370122;

TEST(StatusTest, StartsOkAndKeepsTheFirstError) {
  Status status;
  EXPECT_TRUE(status.IsOK());
  EXPECT_EQ(status.GetSeverity(), -DBL_MAX);
  EXPECT_EQ(status.GetLogFlags(), 0);
  EXPECT_TRUE(status.CheckSuccess(true, 5));
  EXPECT_FALSE(status.CheckSuccess(false, 7, Variant("a", Variant(1)), 2.0));
  EXPECT_EQ(status.GetCode(), 7u);
  EXPECT_EQ(status.GetForeignKind(), vek::sfkNone);
  EXPECT_EQ(status.GetSeverity(), 2.0);
  // Later failures change nothing.
  EXPECT_FALSE(status.CheckSuccess(false, 9, 5.0));
  EXPECT_FALSE(status.CheckHR(E_FAIL, 10));
  EXPECT_FALSE(status.CheckError(5, 11));
  EXPECT_FALSE(status.SetError(12, 8.0));
  EXPECT_EQ(status.GetCode(), 7u);
  EXPECT_EQ(status.GetSeverity(), 2.0);
  EXPECT_EQ(status.GetDetails()["a"].AsInt(), 1);
  status.Reset();
  EXPECT_TRUE(status.IsOK());
  EXPECT_EQ(status.GetSeverity(), -DBL_MAX);
  EXPECT_EQ(status.GetDetails()["a"].AsInt(), 1) << "Reset keeps the details";
}

TEST(StatusTest, CheckHrStrictnessAndForeignCodes) {
  struct Case {
    platform::com::HRESULT mResult;
    bool mStrict;
    bool mPasses;
  } const cases[] = {
      {0, false, true}, {0, true, true}, {S_FALSE, false, true}, {S_FALSE, true, false}, {E_FAIL, false, false},
  };
  for (const Case& c : cases) {
    Status status;
    EXPECT_EQ(status.CheckHR(c.mResult, 33, c.mStrict), c.mPasses) << c.mResult << " strict " << c.mStrict;
    if (!c.mPasses) {
      EXPECT_EQ(status.GetCode(), 33u);
      EXPECT_EQ(status.GetForeignKind(), vek::sfkHResult);
      EXPECT_EQ(status.GetForeignCode(), c.mResult);
    }
  }
}

TEST(StatusTest, ForeignCodeTablesGiveTheMappedCodeButTheLineNamesTheOwnCode) {
  const vek::StatusCodeMap map[] = {{5, 0x77}, {E_FAIL, 0x78}, {0, 0}};
  {
    LoggedStatus status(vek::slfLogFailures | vek::slfLogSuccesses | vek::slfCodeHex);
    EXPECT_TRUE(status->CheckError(0, vek::StatusCode(0x66, map)));
    EXPECT_EQ(status.Take(), "Status: OK (0x00000066)");
    EXPECT_FALSE(status->CheckError(5, vek::StatusCode(0x66, map)));
    EXPECT_EQ(status->GetCode(), 0x77u);
    EXPECT_EQ(status->GetForeignKind(), vek::sfkWindowsError);
    EXPECT_EQ(status->GetForeignCode(), 5);
    EXPECT_EQ(status.Take(), "Status: FAILED (0x00000066)");
  }
  Status status;
  EXPECT_FALSE(status.CheckError(6, vek::StatusCode(0x66, map)));
  EXPECT_EQ(status.GetCode(), 0x66u) << "an error without a pair takes the check's code";
  Status hr;
  EXPECT_FALSE(hr.CheckHR(E_FAIL, vek::StatusCode(0x66, map)));
  EXPECT_EQ(hr.GetCode(), 0x78u);
  uint32_t mapped = 0;
  EXPECT_FALSE(vek::StatusCode(1).MapForeignCode(5, mapped));
}

TEST(StatusTest, TheLogLineOfTheWorkedExample) {
  LoggedStatus status(vek::slfLogFailures | vek::slfKind | vek::slfCodeHex | vek::slfForeignCode);
  EXPECT_FALSE(status->CheckHR(E_FAIL, static_cast<int>(kCode)));
  EXPECT_EQ(status.Take(), "Status::CheckHR: FAILED (0x40370122, foreign: 0x80004005)");
  // A second failing check writes nothing.
  EXPECT_FALSE(status->CheckHR(E_FAIL, 1));
  EXPECT_EQ(status.Take(), "");
}

TEST(StatusTest, LogFlagsChooseLinesAndParts) {
  {
    LoggedStatus status(0);
    status->CheckSuccess(false, 1);
    status->Reset();
    EXPECT_EQ(status.Take(), "") << "log flags 0 write nothing";
  }
  {
    LoggedStatus status(vek::slfLogFailures | vek::slfKind);
    status->CheckSuccess(true, 1);
    EXPECT_EQ(status.Take(), "") << "successes are not asked for";
    status->SetError(2);
    EXPECT_EQ(status.Take(), "Status::SetError: FAILED ");
    status->Reset();
    EXPECT_EQ(status.Take(), "Status::Reset: FAILED ");
    EXPECT_TRUE(status->IsOK());
  }
  {
    LoggedStatus status(vek::slfLogSuccesses | vek::slfCodeInt | vek::slfCodeHex | vek::slfForeignCode);
    status->CheckHR(0, -2);
    EXPECT_EQ(status.Take(), "Status: OK (0xfffffffe, -2)") << "no foreign part while OK";
  }
}

TEST(StatusTest, NamesAndTextsComeFromTheTablesWithPlaceholdersFilled) {
  vek::testing::ScopedMachineRoot root;  // no family library is recorded
  const vek::ResourceTables::ErrorRegistration rows[] = {
      {0x40370130, "Cannot open {file}", "Tried {n:%03d} times{missing}", "ecCannotOpen", 0, 0},
      {0x40370131, "Bad format {n:%s}", "{n:%n}{x}", nullptr, 0, 0},
      {0, nullptr, nullptr, nullptr, 0, 0}};
  vek::ResourceTables::Instance().AddErrorRows(rows, false);

  LoggedStatus status(vek::slfLogFailures | vek::slfName | vek::slfString | vek::slfDetails);
  Variant details;
  details["file"] = "a.png";
  details["n"] = 7;
  status->SetError(0x40370130, details);
  EXPECT_EQ(status.Take(), "Status: FAILED (ecCannotOpen, Cannot open a.png, Tried 007 times)");
  status->Reset();
  status.Take();

  // Formats that do not fit the value (or write memory) fall back to the default conversion.
  Variant other;
  other["n"] = 42;
  other["x"] = 1.5;
  status->SetError(0x40370131, other);
  EXPECT_EQ(status.Take(), "Status: FAILED ([no name], Bad format 42, 421.5)");
  status->Reset();
  status.Take();

  status->SetError(0x40379999);
  EXPECT_EQ(status.Take(), "Status: FAILED ([no name], [no string], [no details])");
}

TEST(StatusTest, FillPlaceholdersRules) {
  Variant details;
  details["a"] = "{b}";
  details["b"] = "never";
  details["d"] = 2.5;
  details["t"] = true;
  struct Case {
    const char* mText;
    const char* mExpected;
  } const cases[] = {
      {"x{a}y", "x{b}y"},  // inserted text is not expanded again
      {"{d}|{d:%.2f}|{d:%d}", "2.5|2.50|2.5"},
      {"{t}", "true"},
      {"open { brace", "open { brace"},
      {"{unclosed", "{unclosed"},
      {"}{a}", "}{b}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Status::FillPlaceholders(c.mText, details), c.mExpected) << c.mText;
  EXPECT_EQ(Status::FillPlaceholders("{a}", Variant(3)), "{a}") << "details that are not a map fill nothing";
}

TEST(StatusTest, LongPiecesAreCutAt1023Bytes) {
  std::string line;
  const std::string big(3000, 'z');
  Status::AppendLogPiece(line, "%s", big.c_str());
  EXPECT_EQ(line.size(), 1023u);
}

TEST(StatusTest, SetDetailsKeepsTheTitleAndCombinesTheCheckerLog) {
  Status status;
  status.SetDetail("ApplicationTitle", Variant("Vistaro"));
  Variant log(Variant::kArray);
  log[0] = "first";
  status.SetDetail("CheckerLog", log);
  status.SetDetail("old", Variant(1));

  Variant fresh;
  fresh["new"] = 2;
  Variant freshLog(Variant::kArray);
  freshLog[0] = "second";
  fresh["CheckerLog"] = freshLog;
  status.SetDetails(&fresh);
  const Variant& details = status.GetDetails();
  EXPECT_EQ(details["ApplicationTitle"].AsString(), "Vistaro");
  EXPECT_FALSE(details.Find("old"));
  EXPECT_EQ(details["new"].AsInt(), 2);
  ASSERT_EQ(details["CheckerLog"].GetCount(), 2);
  EXPECT_EQ(details["CheckerLog"][0].AsString(), "second");
  EXPECT_EQ(details["CheckerLog"][1].AsString(), "first");

  // Emptying keeps the kept entries too; a log the new details lack is carried over whole.
  status.SetDetails(nullptr);
  EXPECT_EQ(status.GetDetails().GetType(), Variant::kStringMap);
  EXPECT_EQ(status.GetDetails()["ApplicationTitle"].AsString(), "Vistaro");
  EXPECT_EQ(status.GetDetails()["CheckerLog"].GetCount(), 2);
  EXPECT_FALSE(status.GetDetails().Find("new"));
}

TEST(StatusTest, UpdateStatusTakesTheOtherErrorByTheRules) {
  Status failed;
  failed.SetError(0x50, Variant("file", Variant("x")), 3.0);
  EXPECT_FALSE(failed.CheckHR(E_FAIL, 1));  // no change: already failed

  Status ok;
  ok.SetDetail("ApplicationTitle", Variant("Title"));
  EXPECT_TRUE(ok.UpdateStatus(Status()));
  EXPECT_FALSE(ok.UpdateStatus(failed));
  EXPECT_EQ(ok.GetCode(), 0x50u);
  EXPECT_EQ(ok.GetSeverity(), 3.0);
  EXPECT_EQ(ok.GetDetails()["file"].AsString(), "x");
  EXPECT_EQ(ok.GetDetails()["ApplicationTitle"].AsString(), "Title");

  Status worse;
  worse.CheckError(2, 0x60, 9.0);
  Status held;
  held.SetError(0x40, 5.0);
  EXPECT_FALSE(held.UpdateStatus(worse));
  EXPECT_EQ(held.GetCode(), 0x40u) << "a held error stays without preference or force";
  held.UpdateStatus(failed, true);
  EXPECT_EQ(held.GetCode(), 0x40u) << "the other is less severe";
  held.UpdateStatus(worse, true);
  EXPECT_EQ(held.GetCode(), 0x60u);
  EXPECT_EQ(held.GetForeignKind(), vek::sfkWindowsError);
  EXPECT_EQ(held.GetForeignCode(), 2);
  held.UpdateStatus(failed, false, true);
  EXPECT_EQ(held.GetCode(), 0x50u) << "forced";
  EXPECT_EQ(held.GetSeverity(), 3.0) << "the taken error's severity, even when lower";

  LoggedStatus logged(vek::slfLogFailures | vek::slfKind | vek::slfCodeHex);
  logged->UpdateStatus(failed);
  EXPECT_EQ(logged.Take(), "Status::UpdateStatus: FAILED (0x00000050)");
}

TEST(StatusTest, SeverityOnlyGrowsUnlessForced) {
  Status status;
  status.SetSeverity(2.0);
  status.SetSeverity(1.0);
  EXPECT_EQ(status.GetSeverity(), 2.0);
  status.SetSeverity(1.0, true);
  EXPECT_EQ(status.GetSeverity(), 1.0);
}

}  // namespace
