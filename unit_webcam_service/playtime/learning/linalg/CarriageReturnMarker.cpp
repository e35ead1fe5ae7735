#include "unit_webcam_service/playtime/learning/linalg/CarriageReturnMarker.h"

const std::string CarriageReturnMarker = "CARRIAGE_RETURN";
