// A window named as a source: its handle, title and class, read from a locator
// "window://<title>?hwnd=<decimal handle>&class=<class name>".
#pragma once

#include "vek/MBString.h"

namespace vek {

class WindowDescription {
public:
  // Fills the description from a locator whose scheme is "window" (any case): the title is the
  // address as written, "hwnd" and "class" come from the unescaped query. True when the description
  // then holds a handle, a title or a class; any other text changes nothing and gives false.
  bool Parse(const MBString& inLocator);

  void* mHandle = nullptr;
  MBString mTitle;
  MBString mClass;
};

}  // namespace vek
