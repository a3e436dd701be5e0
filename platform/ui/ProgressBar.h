// TProgressBar: a progress bar of the model: Position of Max steps done; a Max
// of 0 shows work of unknown length (a moving bar). Range and position are
// announced as Progress. UI thread only.
#pragma once

#include "platform/ui/Control.h"

namespace blinket {

class TProgressBar : public TControl {
public:
    using TControl::TControl;

    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    // Position is kept within 0..max (max below 0 counts as 0).
    void SetProgress(int position, int max);

private:
    int FMax = 100;
    int FPosition = 0;
};

}  // namespace blinket
