// TEdit: a one-line text box of the model. Its text is announced as Caption;
// the front reports what the user typed through TypeText. UI thread only.
#pragma once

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

private:
    std::string FText;
};

}  // namespace blinket
