// TComboBox: a drop-down list of the model for picking one of a few fixed
// choices: its items, the chosen one (ItemIndex) and the OnChange event of the
// user's pick. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace blinket {

class TComboBox : public TControl {
public:
    using TControl::TControl;

    const std::vector<std::string>& Items() const { return FItems; }
    // Replaces the choices; the chosen one becomes the first (-1 without any).
    void SetItems(std::vector<std::string> items);
    // -1: none chosen.
    int ItemIndex() const { return FItemIndex; }
    // The program's own choice, without OnChange. ERangeError outside -1..Items-1.
    void SetItemIndex(int index);

    // The user picked index: when enabled and another than the chosen one, it
    // becomes the chosen one and OnChange fires. Errors go to the
    // application's exception handler.
    void Pick(int index);

    std::function<void(TComponent* sender)> OnChange;

private:
    std::vector<std::string> FItems;
    int FItemIndex = -1;
};

}  // namespace blinket
