// TPanel: a borderless container of the model that holds other controls (a
// row of buttons docked to its sides, a section of a dialog), so that its
// children are laid out within it as one docked block. UI thread only.
#pragma once

#include "platform/ui/Control.h"

namespace blinket {

class TPanel : public TControl {
public:
    using TControl::TControl;
};

}  // namespace blinket
