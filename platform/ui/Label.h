// TLabel: a static text of the model. With WordWrap a front breaks its lines
// at word boundaries to its width; docked and AutoSize, it grows as high as
// the wrapped text. UI thread only.
#pragma once

#include "platform/ui/CaptionedControl.h"

namespace blinket {

class TLabel : public TCaptionedControl {
public:
    using TCaptionedControl::TCaptionedControl;

    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value) {
        if (value == FWordWrap) return;
        FWordWrap = value;
        Notify(TChangeKind::Layout);
    }

private:
    bool FWordWrap = false;
};

}  // namespace blinket
