// The suite's mark.
#pragma once
#include "suite_export.h"
#include <QPixmap>

// The suite's mark: a navy tile with the initial and the name, drawn so no picture file is needed.
SUITE_EXPORT QPixmap LogoTeruvo();
