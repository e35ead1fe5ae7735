// The machine checks behind the plug-in's "true"/"false" exports: which driver build fits this
// Windows, the signing update of Windows 7, readable files, installed family components and the
// partner's devices.
#pragma once

#include <string>
#include <vector>

namespace vek::installer {

// 0 too old, 1 Windows 7 SP1 lacking the signing update, 2 / 3 cross-signed x86 / x64,
// 4 / 5 attestation-signed x86 / x64; computed afresh at each call.
int GetDriverSigningKind();

// wintrust.dll of the system folder is 6.1.7600.r, or 6.1.7601.r with r < 18741 or
// 22000 <= r <= 22947.
bool IsWindows7SigningUpdateMissing();

// Whether the file opens for reading (mode "r"), optionally with the WOW64 file-system
// redirection switched off for the test. False for an empty path.
bool FileReadable(const std::u16string& inPath, bool inWithoutRedirection);

// Each of the files readable in the system folder as the process sees it, then in the same order
// with redirection off; stops at the first failure. False when there is no system folder.
bool SystemFilesReadable(const std::vector<std::u16string>& inNames);

// Whether any character is outside printable ASCII (below 32 or above 126).
bool ContainsNonPrintableAscii(const std::u16string& inText);

// True when at least inMinimum Plug and Play devices carry one of the SUBSYS patterns.
bool HasPnpDeviceWithSubsystem(const std::vector<std::u16string>& inPatterns, int inMinimum);

// The partner whose devices IsOEMTamsek looks for: "____" (any subsystem device) and its PCI
// vendor id.
inline constexpr const char16_t* kTamsekSubsystemPattern = u"____1D17";

// Whether the chosen user-interface language is English (match level at least 1 with "en").
bool IsUILanguageEnglish();

}  // namespace vek::installer
