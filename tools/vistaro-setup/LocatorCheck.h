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

// A camera locator (ForegroundURI): a generated picture whose colours all read as colours, or an
// absolute path of a plain file this user can read, of a kind a source plays (a movie, a photo,
// ...; a .gif is refused), whose content fits its name: one with a movie's extension holds a movie
// container (AVI, MP4 or QuickTime, Matroska or WebM, MPEG program or transport stream, ASF), and a
// picture the image file layer reads is not damaged (cut short or corrupt).
bool CheckCameraLocator(const std::string& inLocator, std::string& outError);

// A background locator (BackgroundURI): a generated picture whose colours all read as colours, or a
// file this user can read, checked as a camera file is.
bool CheckBackgroundLocator(const std::string& inLocator, std::string& outError);

}  // namespace lumora::setup
