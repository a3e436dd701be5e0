// TQtListBox: a model file list (TFileListBox) shown as a QListWidget with rows
// 16 pixels high. A change of the current row by mouse or keyboard goes to the
// model as ClickItem, every key release as KeyUp with the key's virtual-key
// code. Selections made by the program are shown without being sent back.
// Internal to the Qt front.
#pragma once

#include <QListWidget>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TFileListBox;

class TQtListBox : public QListWidget, public TQtBinding {
public:
    TQtListBox(TQtRegistry& registry, TFileListBox& list, QWidget* parent);

    // The virtual-key code of a Qt key (letters, digits, navigation keys); 0 for others.
    static int VirtualKey(int qtKey);

protected:
    void Apply(std::uint64_t kinds) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void ShowItems();

    TFileListBox& FList;
    bool FApplying = false;
};

}  // namespace blinket
