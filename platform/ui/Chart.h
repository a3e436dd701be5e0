// TChart: a bar chart of the model: a title and one bar per category (its
// label and value), replaced as a whole by SetBars (announced as Items; the
// title as Caption). The front draws it with its own chart widget; the console
// has none. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace blinket {

class TChart : public TControl {
public:
    using TControl::TControl;

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string value);

    const std::vector<std::string>& Categories() const { return FCategories; }
    const std::vector<double>& Values() const { return FValues; }
    // One value per category; an ERangeError when the counts differ. Equal
    // bars are not announced again.
    void SetBars(std::vector<std::string> categories, std::vector<double> values);

private:
    std::string FTitle;
    std::vector<std::string> FCategories;
    std::vector<double> FValues;
};

}  // namespace blinket
