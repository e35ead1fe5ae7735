// VekSystemChecker: gathers a diagnostic report of the machine and saves it as an HTML page.
#include "unit_install_manager/system_checker/CheckerProgram.h"

int main() { return vek::RunSystemChecker(); }
