/*
 * Stores a progress bar's range and position, clamping max first because it bounds position:
 * SetProgress(7, 5) gives 5 of 5.
 */
#include "platform/ui/ProgressBar.h"

#include <algorithm>

namespace blinket {

void TProgressBar::SetProgress(int position, int max) {
    max = std::max(max, 0);
    position = std::clamp(position, 0, max);
    if (max == FMax && position == FPosition) return;
    FMax = max;
    FPosition = position;
    Notify(TChangeKind::Progress);
}

}  // namespace blinket
