// GStreamer for the media stand-ins: started once per process, element creation that reports
// what is missing, and owning handles of its reference-counted objects.
#pragma once

// Our Windows types come before GLib's, whose TRUE and FALSE are macros.
#include "platform/wintypes/HResult.h"

#include <gst/gst.h>

#include <memory>
#include <string>

namespace platform::gst {

using com::HRESULT;

// Starts GStreamer the first time it is called; later calls give the first answer. outError
// receives the reason when it could not start.
bool EnsureInitialised(std::string* outError = nullptr);

struct ObjectUnref {
  void operator()(gpointer inObject) const {
    if (inObject != nullptr) gst_object_unref(inObject);
  }
};
struct CapsUnref {
  void operator()(GstCaps* inCaps) const {
    if (inCaps != nullptr) gst_caps_unref(inCaps);
  }
};
struct SampleUnref {
  void operator()(GstSample* inSample) const {
    if (inSample != nullptr) gst_sample_unref(inSample);
  }
};
struct MessageUnref {
  void operator()(GstMessage* inMessage) const {
    if (inMessage != nullptr) gst_message_unref(inMessage);
  }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ElementPtr = ObjectPtr<GstElement>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

// A new element of the factory (floating reference sunk: the caller owns it); null when the
// plug-in is missing, with its name in outError.
ElementPtr MakeElement(const char* inFactory, std::string* outError = nullptr);

// Adds the elements to the bin, which takes a reference of its own to each (the caller keeps
// its own), and links them in order.
bool AddAndLink(GstBin* inBin, std::initializer_list<GstElement*> inElements);

// Changes the state and waits up to inMilliseconds for it to settle; false on failure or when it
// has not settled by then.
bool SetStateAndWait(GstElement* inElement, GstState inState, int inMilliseconds);

// The result code of a GStreamer error: missing files and access problems as their Win32 codes,
// undecodable streams as an unsupported type, the rest as a runtime failure.
HRESULT HResultOfError(const GError* inError);

}  // namespace platform::gst
