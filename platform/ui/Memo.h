// TMemo: a multi-line text box of the model: its lines, the first line shown
// (scrolling), read-only and line settings. Changes to Lines are announced as
// Lines; do not replace Lines().OnChange. UI thread only.
#pragma once

#include "platform/rtl/Strings.h"
#include "platform/ui/Control.h"

namespace blinket {

class TMemo : public TControl {
public:
    TMemo(TComponent* owner, TControl* parent);

    TStringList& Lines() { return FLines; }
    const TStringList& Lines() const { return FLines; }
    void Clear() { FLines.Clear(); }

    // The index of the first line shown.
    int TopLine() const { return FTopLine; }
    // Scrolls by lines (negative: towards the first line), kept within the text;
    // columns are ignored (nothing is wider than the box here).
    void LineScroll(int columns, int lines);

    bool ReadOnly = false;
    bool WordWrap = true;
    int MaxLines = 0;   // 0: no limit
    int MaxLength = 0;  // 0: no limit

private:
    TStringList FLines;
    int FTopLine = 0;
};

}  // namespace blinket
