// TControl: the base of every visible control of the model: name (from
// TComponent), parent control, position and size within the parent's client
// area, enabled and visible flags and a font colour. Changes are announced
// through TObservable. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/ui/Observable.h"

namespace blinket {

// 0xRRGGBB; clDefault leaves the front's own colour.
using TColor = std::int32_t;
constexpr TColor clDefault = -1;
constexpr TColor clBlack = 0x000000;
constexpr TColor clBlue = 0x0000FF;

class TControl : public TComponent, public TObservable {
public:
    // owner destroys the control; parent is the control it is drawn in
    // (null for a form), and lists it among its Controls.
    TControl(TComponent* owner, TControl* parent);
    ~TControl() override;

    TControl* Parent() const { return FParent; }
    // The controls drawn in this one, in creation order.
    const std::vector<TControl*>& Controls() const { return FControls; }

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int left, int top, int width, int height);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor value);

private:
    TControl* FParent = nullptr;
    std::vector<TControl*> FControls;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    bool FEnabled = true;
    bool FVisible = true;
    TColor FFontColor = clDefault;
};

}  // namespace blinket
