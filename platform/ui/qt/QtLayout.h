// The docked layout of the Qt front: the controls of a parent that have an
// Align other than alNone are put into nested Qt box layouts of the parent's
// widget, so that Qt lays them out again on every resize and on every change
// of a wrapped text's height; controls at alNone keep their own bounds. As
// the model has it, tops and bottoms dock first, then lefts and rights, then
// the client, each kind in creation order: each opens a box of its direction
// inside what the earlier ones left, and alClient (or an empty stretch when
// none) takes the rest. Internal to
// the Qt front. UI thread only.
#pragma once

#include <QMargins>
#include <utility>
#include <vector>

class QWidget;

namespace blinket {

class TControl;

using TQtChildren = std::vector<std::pair<TControl*, QWidget*>>;

// Whether any of the children is docked.
bool HasDocked(const TQtChildren& children);

// Lays the docked children out inside parent, within margins; does nothing
// when none is docked.
void LayOutDocked(QWidget& parent, const TQtChildren& children, QMargins margins);

// The size rules of a docked control's widget: its fixed height (top, bottom)
// or width (left, right) unless AutoSize, and how it grows.
void ApplyDockedSize(QWidget& widget, const TControl& control);

}  // namespace blinket
