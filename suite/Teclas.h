// The suite's keys for the buttons beside an edit: F4 opens a lookup, Alt+Abajo a picker.
#pragma once
#include "suite_export.h"
#include "platform/ui/Controls.h"
#include <QKeySequence>

inline const QKeySequence kTeclaLupa{Qt::Key_F4};
inline const QKeySequence kTeclaSelector{Qt::ALT | Qt::Key_Down};

// The key, pressed in the edit, clicks the button as the mouse would, while the button can be
// clicked; the button's tooltip shows the key.
SUITE_EXPORT void ClicConTecla(TWinControl* editor, const QKeySequence& key, TControl* button);
