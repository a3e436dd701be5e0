/*
 * Runs OnClick through GuardedCall, and only while the button is enabled.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Application.h"

namespace blinket {

void TButton::Click() {
    if (!Enabled() || !OnClick) return;
    GuardedCall(this, [this] { OnClick(this); });
}

}  // namespace blinket
