#include "unit_webcam_service/playtime/learning/CarriageReturnMarker.h"

const std::string CarriageReturnMarker = "CARRIAGE_RETURN";
