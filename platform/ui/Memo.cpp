/*
 * Keeps the top line's index within the text when lines change or scrolling is requested.
 */
#include "platform/ui/Memo.h"

#include <algorithm>

namespace blinket {

TMemo::TMemo(TComponent* owner, TControl* parent) : TControl(owner, parent) {
    FLines.OnChange = [this](TStringList&) {
        const int last = std::max(0, FLines.Count() - 1);
        if (FTopLine > last) {
            FTopLine = last;
            Notify(TChangeKind::TopLine);
        }
        Notify(TChangeKind::Lines);
    };
}

void TMemo::LineScroll(int /*columns*/, int lines) {
    const int last = std::max(0, FLines.Count() - 1);
    // Scrolling past an end stops there: with 10 lines, top 7 plus 5 gives 12, clamped to 9.
    const long wanted = static_cast<long>(FTopLine) + lines;
    const int top = static_cast<int>(std::clamp<long>(wanted, 0, last));
    if (top == FTopLine) return;
    FTopLine = top;
    Notify(TChangeKind::TopLine);
}

}  // namespace blinket
