// A stand-in for the outside transform plug-in: its entry point hands out the filter the test
// program makes (the program exports the maker).
#include "platform/dshow/StreamInterfaces.h"

extern "C" bool LumoraTestMakeTransform(platform::dshow::IBaseFilter** outFilter);

extern "C" __attribute__((visibility("default"))) bool CreateLumoraVistaroTransform(
    platform::dshow::IBaseFilter** outFilter) {
  return LumoraTestMakeTransform(outFilter);
}
