// nmpasal-host: opens a Teruvo module and shows its window. See --help.
#include "host/HostMain.h"

int main(int argc, char** argv) { return HostMain(argc, argv); }
