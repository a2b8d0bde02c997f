// The suite's mark.
#pragma once
#include <QPixmap>

// The suite's mark: a navy tile with the initial and the name, drawn so no picture file is needed.
QPixmap LogoTeruvo();
