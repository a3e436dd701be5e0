// TOpenDialog: the question "which file?" of the model: a title, a filter of
// file kinds, the folder it starts in, and the file chosen. Execute asks the
// application's front, which shows its file chooser modally; a front without
// one (the headless console) chooses nothing. UI thread only.
#pragma once

#include <string>

#include "platform/rtl/Component.h"

namespace blinket {

class TOpenDialog : public TComponent {
public:
    using TComponent::TComponent;

    std::string Title;
    // "Lists (*.txt *.list);;All files (*)": kinds separated by ";;".
    std::string Filter;
    std::string InitialDir;
    // The file chosen by the last Execute that returned true.
    std::string FileName;

    // True, with FileName set, when the user chose an existing file.
    bool Execute();
};

}  // namespace blinket
