// The progress dialog run by the headless dialogs: results, progress in the transcript, cancel,
// and a task that ignores the stop request.
#include "vek/CUPDialog.h"

#include "tests/support/ScopedHeadlessUi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace vek {
namespace {

using namespace platform::dialog;
using vek::testing::ScopedHeadlessUi;

TEST(ProgressDialog, ResultFollowsTheTaskAndProgressIsShown) {
  for (const bool success : {true, false}) {
    ScopedHeadlessUi ui;
    CUPDialog dialog(nullptr, [success](ProgressThreadData* inData) {
      inData->SetProgress(u"Half way", 50);
      inData->SetProgress(u"Done", 100);
      return success;
    }, 0, u"Checking", true);
    EXPECT_EQ(dialog.Start(), success ? CUPDialog::kSucceeded : CUPDialog::kFailed);
    std::vector<std::string> texts;
    for (const auto& line : ui.Lines("text")) {
      if (ScopedHeadlessUi::Number(line, "id") == CUPDialog::kStatusId) texts.push_back(line.substr(line.find("\"text\":")));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"\"text\":\"Half way\"}", "\"text\":\"Done\"}"}));
    std::vector<long long> positions;
    for (const auto& line : ui.Lines("progress")) positions.push_back(ScopedHeadlessUi::Number(line, "pos"));
    EXPECT_EQ(positions, (std::vector<long long>{50, 100}));
    const std::string open = ui.Lines("open").at(0);
    EXPECT_NE(open.find("\"kind\":\"progress\",\"caption\":\"Checking\""), std::string::npos);
    EXPECT_NE(open.find("{\"id\":2,\"class\":\"Button\",\"text\":\"Cancel\""), std::string::npos);
  }
}

// Cancel while the task runs: 0x10002 within a second of the dialogs' clock; what the task
// reports afterwards goes nowhere.
TEST(ProgressDialog, CancelEndsWithinASecondAndLaterProgressIsIgnored) {
  ScopedHeadlessUi ui("progress progress=30 press=2");
  std::promise<void> stopped;
  auto seen = stopped.get_future();
  CUPDialog dialog(nullptr, [&stopped](ProgressThreadData* inData) {
    for (int step = 0; !inData->mStopRequested; step = (step + 10) % 100) {
      inData->SetProgress(u"Working", step);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    inData->SetProgress(u"Too late", 99);
    stopped.set_value();
    return true;
  }, 0, u"Long job", true);
  EXPECT_EQ(dialog.Start(), CUPDialog::kCancelled);
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const long long pressed = ScopedHeadlessUi::Number(ui.Lines("action").at(0), "t");
  const long long ended = ScopedHeadlessUi::Number(ui.Lines("end").at(0), "t");
  EXPECT_LE(ended - pressed, 1000);
  EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("end").at(0), "result"), CUPDialog::kCancelled);
  for (const auto& line : ui.Lines()) EXPECT_EQ(line.find("Too late"), std::string::npos);
  // Cancel greys Close and disables the button on the way.
  EXPECT_FALSE(ui.Lines("close-item").empty());
}

TEST(ProgressDialog, WithoutCancelTheAreaGoesAndOnlyTheTaskEndsIt) {
  ScopedHeadlessUi ui("progress close key=Escape");
  std::promise<void> release;
  auto go = release.get_future().share();
  CUPDialog dialog(nullptr, [go](ProgressThreadData* inData) {
    go.wait();
    return true;
  }, 0, u"Removing", false);
  std::thread releaser([&] {
    // The task ends only once the script's close and Escape have been tried, however slow the machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ui.Lines("action").empty() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    release.set_value();
  });
  EXPECT_EQ(dialog.Start(), CUPDialog::kSucceeded);
  releaser.join();
  const std::string open = ui.Lines("open").at(0);
  EXPECT_NE(open.find("\"close\":false"), std::string::npos);
  EXPECT_NE(open.find("{\"id\":2,\"class\":\"Button\",\"text\":\"Cancel\""), std::string::npos);
  EXPECT_NE(open.find("\"visible\":false"), std::string::npos);
  EXPECT_EQ(ui.Lines("refused").size(), 1u);  // Close is grey
  // The window ends at the band line: the client area is 66% of the way from the bar to Cancel
  // (bar bottom 37 and Cancel top 59 dialog units: 16 x 37 / 8 = 74 and 118 pixels, so 74 + 29 = 103).
  const std::string rect = open.substr(open.find("\"rect\":"));
  EXPECT_EQ(rect.substr(0, rect.find(']') + 1), "\"rect\":[" + std::to_string((1920 - (494 + 6)) / 2) + "," +
                                                    std::to_string((1080 - (164 + 29)) / 2) + ",500,132]");
}

TEST(ProgressDialog, LongTitlesAreCut) {
  ScopedHeadlessUi ui;
  const std::u16string title(300, u'T');
  CUPDialog dialog(nullptr, [](ProgressThreadData*) { return true; }, 0, title.c_str(), true);
  EXPECT_EQ(dialog.GetTitle().size(), 255u);
  EXPECT_EQ(dialog.Start(), CUPDialog::kSucceeded);
  EXPECT_NE(ui.Lines("open").at(0).find("\"caption\":\"" + std::string(255, 'T') + "\""), std::string::npos);
}

// A task that never looks at the stop request is not cut off: cleaning up leaves it running on a
// block of its own, and it finishes later without touching the dialog object.
TEST(ProgressDialog, ATaskThatIgnoresTheStopIsLeftToFinish) {
  ScopedHeadlessUi ui("progress progress=10 press=2");
  auto state = std::make_shared<std::promise<void>>();
  auto release = state->get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  {
    CUPDialog dialog(nullptr, [release, finished](ProgressThreadData* inData) {
      inData->SetProgress(u"Started", 10);
      release.wait();
      inData->SetProgress(u"Still here", 10);
      finished->set_value();
      return true;
    }, 0, u"Stubborn", true);
    EXPECT_EQ(dialog.Start(), CUPDialog::kCancelled);
  }  // cleaned up while the task still waits
  state->set_value();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (const auto& line : ui.Lines()) EXPECT_EQ(line.find("Still here"), std::string::npos);
}

}  // namespace
}  // namespace vek
