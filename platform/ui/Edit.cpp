/*
 * Typed and programmatic text share one setter, which ignores equal values.
 */
#include "platform/ui/Edit.h"

namespace blinket {

void TEdit::SetText(std::string value) {
    if (value == FText) return;
    FText = std::move(value);
    Notify(TChangeKind::Caption);
}

}  // namespace blinket
