// LumoraVistaro: the virtual webcam driver served by the kernel-streaming host until SIGTERM or
// SIGINT.
#include "unit_webcam_driver/webcam-driver/VistaroHostConfig.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"

int main() { return platform::ks::RunKsHost(lumora::driver::VistaroHostConfig(), &lumora::driver::DriverEntry); }
