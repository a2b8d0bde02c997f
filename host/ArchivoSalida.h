// Where a program may write its output file, and writing it whole: the platform's checks, which
// the windows' exports use too.
#pragma once
#include "platform/sysutils/OutputFile.h"
