// The modal message box of the Qt front: warning, error or information icon,
// the given title, the text with its line breaks, and the accepting button
// ("OK" or a verb) with "Cancel" when asked (the accepting button is the
// default unless the step is risky; Escape and the close button answer
// Cancel, or OK when it is the only button). Internal to the Qt front.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/UITypes.h"

class QMessageBox;
class QWidget;

namespace blinket {

// UI thread. onShown, when set, is called once the box is up (a test answers it).
TModalResult ShowQtMessageBox(QWidget* parent, const TMessageBox& box,
                              const std::function<void(QMessageBox&)>& onShown);

}  // namespace blinket
