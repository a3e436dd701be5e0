// TGroupBox: a captioned frame that holds other controls. UI thread only.
#pragma once

#include <string>

#include "platform/ui/Control.h"

namespace blinket {

class TGroupBox : public TControl {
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
