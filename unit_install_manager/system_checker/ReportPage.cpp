#include "unit_install_manager/system_checker/ReportPage.h"

#include "platform/dialog/CommonDialogs.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"
#include "vek/FamilyConstants.h"
#include "vek/FileUtilities.h"
#include "vek/HTMLFILEStream.h"
#include "vek/RegistrySearch.h"
#include "vek/TextSyntax.h"
#include "vek/Timestamp.h"
#include "vek/TopWindows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vek {

namespace dialog = platform::dialog;

namespace {

std::string Blanks(int inCount) { return std::string(inCount, ' '); }

std::string MakeLead() {
  return "<html>" + Blanks(4) + "<head>" + Blanks(7) + "<title>Lumora Diagnostic Information</title>" + Blanks(7) +
         "<style type=\"text/css\">" + Blanks(10) +
         "p {font-family: Tahoma, Geneva, Arial; font-size: 11px; color: #333333; line-height: 15px;}" + Blanks(7) +
         "</style>" + Blanks(4) + "</head>" + Blanks(4) + "<body>" + Blanks(7) +
         "<p>The diagnostic information of your computer is stored in this HTML file. Please click Upload to send "
         "us the information and see an online report.</p>" +
         Blanks(7) + "<form action=\"" + kSupportSite + "/support/diag_results.html" + "\" method=\"post\">" +
         Blanks(7) + "<input type=\"hidden\" name=\"diag_info\" value=\"";
}

std::string MakeTail() {
  return "\">" + Blanks(7) + "<table border=\"0\"><tr><td>" + Blanks(7) + "<input type=\"submit\" value=\"Upload\">" +
         Blanks(7) + "</td><td>" + Blanks(7) + "<input type=\"checkbox\" name=\"keep_copy\" value=\"1\" checked>" +
         Blanks(7) + "</td><td>" + Blanks(7) + "<p>Allow Vek to keep a copy of this information</p>" + Blanks(7) +
         "</td></tr></table>" + Blanks(7) + "</form>" + Blanks(4) + "</body> </html>";
}

bool Put(FILE* inFile, const std::string& inText) {
  return std::fwrite(inText.data(), 1, inText.size(), inFile) == inText.size();
}

MBString Quoted(const char* inLead, const MBString& inPath) {
  MBString text = MBString(inLead).Translate();
  text += MBString("\"");
  text += inPath;
  text += MBString("\".");
  return text;
}

}  // namespace

const std::string& ReportPageLead() {
  static const std::string lead = MakeLead();
  return lead;
}

const std::string& ReportPageTail() {
  static const std::string tail = MakeTail();
  return tail;
}

MBString DefaultReportFileName(const std::string& inTimestamp) {
  MBString name = MBString("Lumora-Diagnosis-").Translate();
  name += FormatTimestamp(inTimestamp, MBString("Ymd-His"));
  name += MBString(".html");
  return name;
}

bool WriteReportPage(FILE* inFile, Variant& ioReport) {
  bool written = Put(inFile, ReportPageLead());
  ioReport["!Date"] = FormatTimestamp(MakeTimestamp(true), MBString("Y/m/d H:i:s"));
  ioReport["!MachineName"] = GetComputerName();
  if (written) {
    HTMLFILEStream stream(inFile);
    written = stream.WriteValue(ioReport, "", " ", "", TextSyntax(false));
  }
  written = written && Put(inFile, ReportPageTail());
  // What still sits in the buffer counts too: a full disk shows at the flush.
  return written && std::fflush(inFile) == 0 && !std::ferror(inFile);
}

bool SaveReportPage(Variant& ioReport, MBString& outMessage, MBString& outPath) {
  std::vector<char16_t> file(32768, u'\0');
  const std::u16string proposed = DefaultReportFileName(MakeTimestamp(true)).GetWide();
  std::copy_n(proposed.begin(), std::min(proposed.size(), file.size() - 1), file.begin());
  static constexpr char16_t kFilters[] = u"HTML\0*.html\0All\0*.*\0";
  const MBString title = MBString("Save Diagnostic Information").Translate();
  const MBString documents = GetSpecialFolder(platform::fs::CSIDL_PERSONAL);
  // Windows always has the documents folder; a fresh home here may not.
  MakeDirectory(documents, true);

  dialog::OPENFILENAMEW request;
  request.lStructSize = dialog::kOpenFileNameSize;
  request.lpstrFilter = kFilters;
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<dialog::DWORD>(file.size());
  request.lpstrTitle = title.c_str();
  request.lpstrInitialDir = documents.c_str();
  request.Flags = dialog::OFN_ENABLESIZING | dialog::OFN_PATHMUSTEXIST | dialog::OFN_OVERWRITEPROMPT;
  if (!dialog::GetSaveFileNameW(&request)) {
    outMessage = MBString("Diagnostic information was not saved.").Translate();
    return false;
  }

  outPath = MBString(file.data());
  const std::string path = outPath.ToUTF8();
  FILE* page = platform::fs::OpenFile(path, "wb");
  if (!page) {
    outMessage = Quoted("Error: Could not write to ", outPath);
    return false;
  }
  bool written = WriteReportPage(page, ioReport);
  // Only a plain file of ours is removed after a failure, never a device the user named.
  struct stat info;
  const bool plainFile = fstat(fileno(page), &info) == 0 && S_ISREG(info.st_mode);
  written = std::fclose(page) == 0 && written;
  if (!written) {
    if (plainFile) unlink(platform::fs::ToNativePath(path).c_str());
    outMessage = Quoted("Error: Could not write to ", outPath);
    return false;
  }
  outMessage = Quoted("Diagnostic information saved to ", outPath);
  return true;
}

}  // namespace vek
