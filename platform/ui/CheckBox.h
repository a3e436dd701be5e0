// TCheckBox: a box the user ticks or clears, with its caption: the state
// (Checked) and the OnClick event of the user's gesture. UI thread only.
#pragma once

#include <functional>

#include "platform/ui/CaptionedControl.h"

namespace blinket {

class TCheckBox : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;

    bool Checked() const { return FChecked; }
    // Sets the state without firing OnClick (the program's own change).
    void SetChecked(bool value);

    // The user ticked or cleared the box: when enabled, the state flips and
    // OnClick fires. Errors go to the application's exception handler.
    void Click();

    std::function<void(TComponent* sender)> OnClick;

private:
    bool FChecked = false;
};

}  // namespace blinket
