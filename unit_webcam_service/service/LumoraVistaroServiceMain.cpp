#include "unit_webcam_service/service/ServiceInstall.h"

int main(int argc, char** argv) { return lumora::VistaroServiceMain(argc, argv); }
