// The process-wide log of a training run: every text goes to the log file (and, with echo, to
// standard output); a mark line lets the optimiser drop its per-iteration lines from the file
// afterwards while the console keeps them. One training at a time per process.
#pragma once

#include "vek/MBString.h"

namespace vek {

class TrainingLog {
public:
  // Opens the file for writing, truncating it. A file that cannot be opened loses the lines (the
  // training goes on); the failure is reported once on standard error.
  static void Open(const MBString& inPath, bool inEcho);
  static void Write(const MBString& inText);
  static void Write(const char* inText);
  static void Print(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));
  // Appends the marker line to the file only.
  static void Mark();
  // Keeps the lines before the first marker line and continues after them.
  static void Rewind();
  // Closes the file (tests read it afterwards; the next Open would do the same).
  static void Close();
};

}  // namespace vek
