#include "platform/ui/Control.h"

#include <algorithm>

namespace blinket {

TControl::TControl(TComponent* owner, TControl* parent) : TComponent(owner), FParent(parent) {
    if (FParent != nullptr) FParent->FControls.push_back(this);
}

TControl::~TControl() {
    // Children are not deleted here; they lose their parent pointer, so their own destructors
    // won't touch this destroyed list.
    for (TControl* child : FControls) child->FParent = nullptr;
    if (FParent != nullptr) std::erase(FParent->FControls, this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Notify(TChangeKind::Bounds);
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Notify(TChangeKind::Enabled);
}

void TControl::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    Notify(TChangeKind::Visible);
}

void TControl::SetFontColor(TColor value) {
    if (value == FFontColor) return;
    FFontColor = value;
    Notify(TChangeKind::Color);
}

void TControl::SetAlign(TAlign value) {
    if (value == FAlign) return;
    FAlign = value;
    Notify(TChangeKind::Layout);
}

void TControl::SetBorderSpacing(TBorderSpacing value) {
    if (value == FBorderSpacing) return;
    FBorderSpacing = value;
    Notify(TChangeKind::Layout);
}

void TControl::SetAutoSize(bool value) {
    if (value == FAutoSize) return;
    FAutoSize = value;
    Notify(TChangeKind::Layout);
}

}  // namespace blinket
