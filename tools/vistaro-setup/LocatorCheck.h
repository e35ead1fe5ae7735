// Checks of the locators vistaro-setup stores, so that a mistyped colour or a file that is no movie
// is refused when it is set rather than showing as a black picture later.
#pragma once

#include <string>

namespace lumora::setup {

// A file path made absolute against inFolder (the caller's working folder), so the service, which
// runs elsewhere, finds it. Locators with a scheme ("gen://", "capture:", "http://", ...), drive
// paths ("C:\...") and absolute paths stay as they are; so does an empty text.
std::string AbsoluteLocator(const std::string& inLocator, const std::string& inFolder);

// The caller's working folder, or an empty text when it cannot be had.
std::string WorkingFolder();

// The movie files the camera plays, by extension, lower case, without the dot.
bool IsMovieExtension(const std::string& inExtension);

// A camera locator (ForegroundURI): a generated picture whose colours all read as colours, and a
// file path that, where something is there, is a file (a folder or a pipe is refused). A missing
// file is let through: the camera then shows its error card, which says so.
bool CheckCameraLocator(const std::string& inLocator, std::string& outError);

// A background locator (BackgroundURI): a generated picture whose colours all read as colours, or a
// file this user can read; one with a movie's extension must hold a movie container (AVI, MP4 or
// QuickTime, Matroska or WebM, MPEG program or transport stream, ASF).
bool CheckBackgroundLocator(const std::string& inLocator, std::string& outError);

}  // namespace lumora::setup
