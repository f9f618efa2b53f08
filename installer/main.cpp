// quibinst: the update installer.  The month's packet rides behind the program image.
#include "installer/startup.h"

int main(int /*argc*/, char** argv) {
  installer::RunInstaller(argv[0]);
}
