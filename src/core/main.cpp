// Entry point: hands the command line to the launcher and returns its exit code.
#include "core/launcher.h"

int main(int argc, char** argv) { return launcher_main(argc, argv); }
