// TButton: a push button of the model: its caption and the click event. UI
// thread only.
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

    std::function<void(TComponent* sender)> OnClick;
};

}  // namespace blinket
