// The diagnostic report saved as one HTML page: a paragraph that explains it and a form that posts
// the whole report, as the hidden field "diag_info", to the support site, with a checkbox through
// which the user lets the site keep a copy.
#pragma once

#include "vek/MBString.h"
#include "vek/Variant.h"

#include <cstdio>
#include <string>

namespace vek {

// The page up to the opening quote of the hidden field's value (head, form address and middle),
// and the rest after the value.
const std::string& ReportPageLead();
const std::string& ReportPageTail();

// The name proposed for a page saved at that local time (a 14-digit timestamp): the translation
// of "Lumora-Diagnosis-", "Ymd-His" and ".html".
MBString DefaultReportFileName(const std::string& inTimestamp);

// Writes the whole page into the file: the lead, then (after setting the report's "!Date" and
// "!MachineName") the report's value text as character references, then the tail. False as soon
// as a write fails or the file does not take what was written.
bool WriteReportPage(FILE* inFile, Variant& ioReport);

// Asks for the file, writes the page and leaves the message to show: "saved to", "not saved", or
// "could not write to". outPath receives the chosen name whenever the user confirmed the dialog.
// A page that could not be written whole is removed again.
bool SaveReportPage(Variant& ioReport, MBString& outMessage, MBString& outPath);

}  // namespace vek
