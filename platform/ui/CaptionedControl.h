// TCaptionedControl: a control that shows one caption, told to the front as a
// Caption change. The base of labels and group boxes. UI thread only.
#pragma once

#include <string>

#include "platform/ui/Control.h"

namespace blinket {

class TCaptionedControl : public TControl {
public:
    using TControl::TControl;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string value) {
        if (value == FCaption) return;
        FCaption = std::move(value);
        Notify(TChangeKind::Caption);
    }

private:
    std::string FCaption;
};

}  // namespace blinket
