/*
 * Asks the application's front for a file; without a front or a choice, FileName keeps its earlier
 * value.
 */
#include "platform/ui/OpenDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/Front.h"

namespace blinket {

bool TOpenDialog::Execute() {
    if (Application == nullptr || Application->Front() == nullptr) return false;
    std::string chosen = Application->Front()->ChooseFile(*this);
    if (chosen.empty()) return false;
    FileName = std::move(chosen);
    return true;
}

}  // namespace blinket
