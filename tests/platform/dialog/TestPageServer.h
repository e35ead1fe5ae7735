// The page the property-frame tests load from a library: on activation it marks itself changed,
// moves its frame to (-5000, -5000) with size 0 and ends it as OK by posting the OK command.
#pragma once

#include "platform/com/Guid.h"

inline constexpr platform::com::CLSID kTestPageClsid = platform::com::MakeGuid("3D5B7E90-1C2A-4F6B-8D0E-5A4C3B2A1900");

// Exports beside DllGetClassObject: how often the page was applied, and the frame it found.
using TestPageAppliedFunction = int (*)();
using TestPageFrameFunction = void* (*)();
