// The network templates are not built yet: neither can be made, and the template factory answers
// for them with a matte of 0.
#include "unit_webcam_service/playtime/engine/NetworkTemplates.h"

namespace lumora {

BaseTemplateProcess* CreateTorsoCnn(const PlayTimeParams&, int, int) { return nullptr; }

BaseTemplateProcess* CreateTorsoTenq(const PlayTimeParams&, int, int) { return nullptr; }

}  // namespace lumora
