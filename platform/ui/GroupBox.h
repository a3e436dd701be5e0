// TGroupBox: a captioned frame that holds other controls. UI thread only.
#pragma once

#include "platform/ui/CaptionedControl.h"

namespace blinket {

class TGroupBox : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;
};

}  // namespace blinket
