// The line that ends the part of a text file the learning line reader keeps.
#pragma once

#include <string>

extern const std::string CarriageReturnMarker;
