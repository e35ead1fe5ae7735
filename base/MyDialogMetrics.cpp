// The dialogs' own metrics, for the message box's layout.
#include "vek/DialogMetrics.h"

namespace vek {

using namespace platform::dialog;

namespace {

class MyDialogMetrics : public DialogMetrics {
public:
  long GetDialogBaseUnits() override { return platform::dialog::GetDialogBaseUnits(); }
  int GetSystemMetrics(int inIndex) override { return platform::dialog::GetSystemMetrics(inIndex); }
  bool GetMessageFont(LOGFONTW& outFont) override {
    // The 500-byte form of the non-client metrics.
    NONCLIENTMETRICSW metrics;
    metrics.cbSize = sizeof(NONCLIENTMETRICSW);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(NONCLIENTMETRICSW), &metrics, 0)) return false;
    outFont = metrics.lfMessageFont;
    return true;
  }
  void MeasureText(const LOGFONTW& inFont, const std::u16string& inText, RECT& ioRect, unsigned inFormat) override {
    HFONT font = CreateFontIndirectW(&inFont);
    platform::dialog::MeasureText(font, inText, &ioRect, inFormat);
    DeleteObject(font);
  }
};

}  // namespace

std::unique_ptr<DialogMetrics> CreateDialogMetrics() { return std::make_unique<MyDialogMetrics>(); }

}  // namespace vek
