// The error dialog of the library: the title, message and code line built from the payload and the
// library's strings, the family's message box, and the help page of the code.
#include "unit_vek_resource/VekResourceExports.h"

#include "platform/dialog/Dialog.h"
#include "vek/MBString.h"
#include "vek/MessageBoxParams.h"
#include "vek/OpenURL.h"
#include "vek/Registry.h"
#include "vek/ResourceTables.h"
#include "vek/ShowErrorBox.h"
#include "vek/Status.h"
#include "vek/StatusReport.h"
#include "vek/Variant.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#define VEK_RESOURCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t ecShowErrorMessageVariantNull = 0x00700000;
// Disc-region errors carry a title that is complete as it is.
constexpr uint32_t ecDSSDVDErrInvalidDiscRegion = 0x40370122;
constexpr uint32_t kErrorWord = 0x80700000;
constexpr uint32_t kOkButton = 0x80700001;
constexpr uint32_t kOnlineHelpButton = 0x80700002;
constexpr uint32_t kHelpPrefix = 0x80700003;
constexpr uint32_t kHelpSuffix = 0x80700004;
constexpr int kOnlineHelpId = 24;
constexpr uint32_t kBoxStyle = 0x00040020;  // MB_TOPMOST | MB_ICONQUESTION

constexpr int kCurrentUserThenMachine = 2;

// Lookups include rows imported from the family's other libraries.
std::string String(uint32_t inCode) { return vek::ResourceTables::Instance().FindText(inCode, false); }

// Numbers: non-zero; texts: "true" or "false" in any case, else their number; missing: the default.
bool ReadSwitch(const char* inName, bool inDefault) {
  const vek::Variant value = vek::RegistryRead(kCurrentUserThenMachine, vek::MBString("Software\\Vek"),
                                               vek::MBString(inName), vek::kRegistryView32);
  switch (value.GetType()) {
    case vek::Variant::kInt:
    case vek::Variant::kBool: return value.AsInt() != 0;
    case vek::Variant::kString: {
      std::string text = value.AsString();
      std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (text == "true") return true;
      if (text == "false") return false;
      return value.AsInt() != 0;
    }
    default: return inDefault;
  }
}

vek::Variant FallbackPayload() {
  vek::Status status;
  status.SetError(vek::StatusCode(ecShowErrorMessageVariantNull));
  const vek::Variant parameters;
  vek::Variant payload;
  payload[0] = int(status.GetCode());
  payload[1] = vek::Status::FillPlaceholders(vek::GetErrorString(status.GetCode()), parameters);
  payload[2] = vek::Status::FillPlaceholders(vek::GetErrorDetails(status.GetCode()), parameters);
  payload[3] = vek::Variant();
  payload[4] = "Lumora Application";
  return payload;
}

// Captions each followed by "\n", as many as fit the block's field.
void SetButtons(vek::MessageBoxParams& ioParams, const std::u16string& inCaptions) {
  const size_t count = std::min(inCaptions.size(), size_t(vek::MessageBoxParams::kTextSize - 1));
  std::copy_n(inCaptions.begin(), count, ioParams.mButtons);
  ioParams.mButtons[count] = 0;
}

}  // namespace

VEK_RESOURCE_EXPORT void ShowErrorMessage(const void* inPayload) {
  vek::Variant payload;
  if (inPayload) {
    // What could not be read stays empty; the bytes are the caller's and are read no further than
    // the limit.
    payload.Deserialize(static_cast<const uint8_t*>(inPayload), vek::kMaxErrorPayloadBytes);
  } else {
    payload = FallbackPayload();
  }
  // Read-only access: an element that is missing reads as empty and is never made.
  const vek::Variant& elements = payload;
  const vek::Variant& code = elements[0];

  std::string message = elements[1].AsString();
  std::string title = elements[4].AsString();
  if (code.AsInt() != int(ecDSSDVDErrInvalidDiscRegion)) title += " - " + String(kErrorWord);

  char hex[16];
  std::snprintf(hex, sizeof hex, "(%08x) ", code.AsUnsigned());
  const vek::MBString codeLine(std::string(hex) + elements[2].AsString());

  if (message.empty()) message = vek::MBString("An unspecified error has occurred.").Translate().GetUTF8();
  const bool onlineHelp = ReadSwitch("ShowErrorOnlineHelp", false);
  const bool detailsInline = ReadSwitch("ShowErrorDetailsInline", true);

  vek::MessageBoxParams params;
  vek::MBString text(message);
  if (detailsInline) {
    text += vek::MBString("\n") + codeLine;
  } else {
    params.mDetails = codeLine.c_str();
  }
  vek::MBString buttons = vek::MBString(String(kOkButton)) + "\n";
  if (onlineHelp) buttons += vek::MBString(String(kOnlineHelpButton)) + "\n";
  SetButtons(params, buttons.GetWide());

  const vek::MBString caption(title);
  const int result = vek::ShowErrorBox(nullptr, text.c_str(), caption.c_str(), kBoxStyle, &params);
  if (result == kOnlineHelpId) {
    const std::string address = String(kHelpPrefix) + vek::MakeReportErrorCode(code.AsUnsigned()) + String(kHelpSuffix);
    vek::OpenURL(vek::MBString(address));
  }
}
