// TButton: a push button of the model: its caption, the click event, and
// whether it is its form's default button (Enter presses it wherever the
// focus is, unless a text box takes Enter itself). UI thread only.
#pragma once

#include <functional>

#include "platform/ui/CaptionedControl.h"

namespace blinket {

class TButton : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;

    // The user pressed the button: fires OnClick when enabled. Errors go to
    // the application's exception handler.
    void Click();

    // Read by the front when it builds the window.
    bool Default = false;

    std::function<void(TComponent* sender)> OnClick;
};

}  // namespace blinket
