#include "unit_webcam_driver/webcam-driver/VistaroHostConfig.h"

#include "vek/FrameSections.h"

namespace lumora::driver {

platform::ks::KsHostConfig VistaroHostConfig() {
  platform::ks::KsHostConfig config;
  config.name = "vistaro";
  config.friendlyName = "Lumora Vistaro";
  config.devicePath = "\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  config.description = "Lumora Vistaro virtual camera";
  config.clientSectionPrefix = kFrameSectionNamePrefix;
  return config;
}

}  // namespace lumora::driver
