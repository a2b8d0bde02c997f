// The host program from its command line to the end of its event loop.
#pragma once
#include <functional>

// What main() does. `started` runs once the application object exists, before anything else of
// the program: the start-up benchmark watches the first paint from there.
int HostMain(int argc, char** argv, const std::function<void()>& started = {});
