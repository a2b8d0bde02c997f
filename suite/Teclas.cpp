// The keys that click the buttons beside an edit.
#include "suite/Teclas.h"
#include "platform/ui/Menus.h"
#include <QWidget>

void ClicConTecla(TWinControl* editor, const QKeySequence& key, TControl* button)
{
    const QKeyCombination k = key[0];
    const TShiftState wanted = ShiftStateFromQt(k.keyboardModifiers());
    // Handlers bound before keep running first.
    editor->OnKeyDown = [previous = editor->OnKeyDown, k, wanted, button](TComponent* s, int& pressed,
                                                                          TShiftState shift) {
        if (previous)
            previous(s, pressed, shift);
        const TShiftState mods = shift & (ssShift | ssAlt | ssCtrl);
        if (pressed != int(k.key()) || mods != wanted)
            return;
        // A button in a disabled group cannot be clicked, not even by its key.
        if (!button->Widget() || !button->Widget()->isEnabled())
            return;
        pressed = 0;
        button->Click();
    };
    button->SetHintKeys(ShortCutToText(key));
}
