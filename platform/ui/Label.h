// TLabel: a static text of the model. UI thread only.
#pragma once

#include "platform/ui/CaptionedControl.h"

namespace blinket {

class TLabel : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;
};

}  // namespace blinket
