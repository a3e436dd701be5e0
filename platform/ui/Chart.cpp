/*
 * Stores a chart's title and bars, notifying observers only when the data differs.
 */
#include "platform/ui/Chart.h"

#include "platform/rtl/Exception.h"

namespace blinket {

void TChart::SetTitle(std::string value) {
    if (value == FTitle) return;
    FTitle = std::move(value);
    Notify(TChangeKind::Caption);
}

void TChart::SetBars(std::vector<std::string> categories, std::vector<double> values) {
    // Checked before anything is assigned, so a mismatch leaves the old bars intact.
    if (categories.size() != values.size()) throw ERangeError();
    if (categories == FCategories && values == FValues) return;
    FCategories = std::move(categories);
    FValues = std::move(values);
    Notify(TChangeKind::Items);
}

}  // namespace blinket
