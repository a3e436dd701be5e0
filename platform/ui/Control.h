// TControl: the base of every visible control of the model: name (from
// TComponent), parent control, position and size within the parent's client
// area, enabled and visible flags and a font colour, and how it is laid out:
// at its bounds, or docked to a side of its parent (Align) with room around it
// (BorderSpacing), sized by the front to what it shows (AutoSize) or keeping
// its own height (docked top or bottom) or width (left or right). A front reads
// Align and BorderSpacing when it builds the window. Changes are announced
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

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    const TBorderSpacing& BorderSpacing() const { return FBorderSpacing; }
    void SetBorderSpacing(TBorderSpacing value);
    // Shorthand for BorderSpacing with only Around set.
    void SetBorderSpacing(int around) { SetBorderSpacing(TBorderSpacing{.Around = around}); }
    // A docked control is as high (top, bottom) or wide (left, right) as its
    // contents need instead of its own Height or Width; a container as its
    // docked children need. Ignored at alNone and alClient.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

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
    TAlign FAlign = TAlign::alNone;
    TBorderSpacing FBorderSpacing;
    bool FAutoSize = false;
};

}  // namespace blinket
