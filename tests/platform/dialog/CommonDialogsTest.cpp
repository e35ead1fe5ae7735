// The common save dialog over the layer's save request: what is asked, and what comes back in the
// caller's buffer.
#include "platform/dialog/CommonDialogs.h"

#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::dialog {
namespace {

using vek::testing::ScopedHeadlessUi;

constexpr char16_t kFilters[] = u"HTML\0*.html\0All\0*.*\0";

OPENFILENAMEW Request(char16_t* ioBuffer, DWORD inSize) {
  OPENFILENAMEW request;
  request.lStructSize = kOpenFileNameSize;
  request.lpstrFilter = kFilters;
  request.nFilterIndex = 2;
  request.lpstrFile = ioBuffer;
  request.nMaxFile = inSize;
  request.lpstrTitle = u"Save It";
  request.lpstrInitialDir = u"C:\\Reports\\";
  request.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  return request;
}

TEST(CommonDialogs, TheChosenPathComesBackInTheCallersBuffer) {
  vek::testing::ScopedMachineRoot root;
  ScopedHeadlessUi ui("save path=/tmp/chosen.report.html");
  char16_t buffer[64] = u"proposed.html";
  OPENFILENAMEW request = Request(buffer, 64);
  ASSERT_TRUE(GetSaveFileNameW(&request));
  EXPECT_EQ(std::u16string(buffer), u"/tmp/chosen.report.html");
  EXPECT_EQ(request.nFileOffset, 5);
  EXPECT_EQ(request.nFileExtension, 19);
  // The drive folder is the machine's; the proposed name is offered in it.
  const std::string asked = ui.Lines("save-request").at(0);
  EXPECT_NE(asked.find("\"title\":\"Save It\",\"folder\":\"" + root.Path() + "/drives/c/Reports\",\"file\":\"proposed.html\""),
            std::string::npos)
      << asked;
}

TEST(CommonDialogs, CancelSizesAndShortBuffers) {
  vek::testing::ScopedMachineRoot root;
  {
    ScopedHeadlessUi ui("save cancel");
    char16_t buffer[64] = u"x.html";
    OPENFILENAMEW request = Request(buffer, 64);
    EXPECT_FALSE(GetSaveFileNameW(&request));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
  }
  {
    ScopedHeadlessUi ui("save path=/tmp/a-rather-long-name.html");
    char16_t buffer[8] = u"x.html";
    OPENFILENAMEW request = Request(buffer, 8);
    EXPECT_FALSE(GetSaveFileNameW(&request));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(buffer[0], char16_t(std::u16string(u"/tmp/a-rather-long-name.html").size() + 1));
  }
  for (const DWORD size : {0u, 100u}) {
    ScopedHeadlessUi ui;
    char16_t buffer[64] = u"x.html";
    OPENFILENAMEW request = Request(buffer, 64);
    request.lStructSize = size;
    EXPECT_FALSE(GetSaveFileNameW(&request));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    EXPECT_TRUE(ui.Lines("save-request").empty());
  }
}

}  // namespace
}  // namespace platform::dialog
