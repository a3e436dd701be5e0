/*
 * Copies the text in one pass and puts in the values as it goes; inserted values are not scanned
 * again, so a "%s" inside one stays as text.
 */
#include "Lib/System/BkFormat.h"

namespace blinket {

std::string BkFormat(const std::string& text, std::initializer_list<std::string> values) {
    std::string result;
    auto value = values.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
            value != values.end()) {
            result += *value++;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace blinket
