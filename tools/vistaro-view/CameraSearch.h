// Why an application finds no camera on the machine root in force, said so that a user knows what
// to do: the root is missing or unreadable, no driver host has recorded a camera there, or the
// recorded devices are not cameras a host serves.
#pragma once

#include <string>

namespace lumora::view {

// One sentence, without the program's name; for when the camera list came back empty.
std::string ExplainNoCamera();

}  // namespace lumora::view
