// The removal of the product family in four stages: services and driver, files, registry, done.
// Every folder and file step writes its line in the removal log; no failed step stops the removal.
// Only the progress dialog's stop request ends it early, between stages.
#pragma once

#include "vek/MBString.h"
#include "vek/ProgressThreadData.h"

#include <functional>

namespace vek {

// The stages as the progress dialog shows them.
struct RemovalStage {
  const char* mText;
  int mPosition;
};
inline constexpr RemovalStage kRemovalStages[] = {
    {"Removing services", 0}, {"Removing files", 50}, {"Removing registry items", 75}, {"Done", 100}};

// Runs the stages; with a dialog each stage is announced and the stop request looked at before it.
// False when a stop request ended the removal; true when it reached "Done". inSysprep also removes
// the shared data and the family's fonts.
bool RemoveProduct(ProgressThreadData* inData, bool inSysprep);

// The window calls that close the settings program: the desktop's, unless a test gives its own.
struct WindowCalls {
  std::function<void*(const char16_t* inClassName, const char16_t* inTitle)> mFind;
  std::function<unsigned(const char16_t* inName)> mRegisterMessage;
  std::function<void(void* inWindow, unsigned inMessage)> mSend;
};
WindowCalls DesktopWindowCalls();

// Asks the settings program's main window to shut down and waits, 10 ms a pass for up to 500
// passes, until it is gone; a new window of the program is asked too and the count starts again.
void CloseControlPanel(const WindowCalls& inCalls);

// Runs the older family service program with "-u" and waits for it, when it is found: in the common
// install folder, the oem-service unit's folder, or the fixed folder of older installations.
void RunLegacyServiceRemoval();

// Stage 2: the product folders, the Start-menu folders, the shared data, shortcuts and (inSysprep)
// the family's fonts.
void RemoveProductFiles(bool inSysprep);

// Asks the Start screen to rebuild its tile cache when the user next logs on (not logged).
void ResetTileCache();

// The registry value under SOFTWARE\Vek that names the folder of the family's plug-in for a 3D
// design program, and that plug-in's two files.
inline constexpr const char* kDesignPluginFolderValue = "DesignPluginFolder";
inline constexpr const char* kDesignPluginFiles[] = {"Lumora3DExport.rb", "Lumora3DExport.txt"};

}  // namespace vek
