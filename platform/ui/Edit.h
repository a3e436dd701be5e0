// TEdit: a one-line text box of the model. Its text is announced as Caption;
// the front reports what the user typed through TypeText, and Enter pressed
// in the box through EditingDone. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Control.h"

namespace blinket {

class TEdit : public TControl {
public:
    using TControl::TControl;

    const std::string& Text() const { return FText; }
    void SetText(std::string value);
    // The user changed the text (the front's gesture).
    void TypeText(std::string value) { SetText(std::move(value)); }
    // The user pressed Enter in the box: fires OnEditingDone when enabled.
    // Errors go to the application's exception handler.
    void EditingDone();

    // When set (before the front builds the window), Enter in the box is the
    // box's own and does not press the form's default button.
    std::function<void(TComponent* sender)> OnEditingDone;

private:
    std::string FText;
};

}  // namespace blinket
