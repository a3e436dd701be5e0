#include "platform/ui/Form.h"

#include "platform/ui/Application.h"
#include "platform/ui/Menus.h"

namespace blinket {

// Controls start out visible, so the flag is reset here, before anyone can have subscribed.
TForm::TForm(TComponent* owner) : TControl(owner, nullptr) { TControl::SetVisible(false); }

void TForm::SetCaption(std::string value) {
    if (value == FCaption) return;
    FCaption = std::move(value);
    Notify(TChangeKind::Caption);
}

void TForm::SetClientSize(int width, int height) {
    if (width == FClientWidth && height == FClientHeight) return;
    FClientWidth = width;
    FClientHeight = height;
    Notify(TChangeKind::Bounds);
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    Notify(TChangeKind::Layout);
}

void TForm::SetMinClientSize(int width, int height) {
    if (width == FMinClientWidth && height == FMinClientHeight) return;
    FMinClientWidth = width;
    FMinClientHeight = height;
    Notify(TChangeKind::Layout);
}

void TForm::SetIcon(TBytes value) {
    // No equality test: setting the same icon bytes again still notifies.
    FIcon = std::move(value);
    Notify(TChangeKind::Icon);
}

void TForm::SetMenu(TMainMenu* menu) {
    if (menu == FMenu) return;
    FMenu = menu;
    Notify(TChangeKind::Items);
}

void TForm::ApplyVisible(bool value) {
    if (value == Visible()) return;
    SetVisible(value);
    // The front renders every form's window from the display state, a second
    // window (statistics) as much as the main one.
    if (Application != nullptr) Application->WindowStateChanged();
}

void TForm::Show() { ApplyVisible(true); }

void TForm::Hide() { ApplyVisible(false); }

void TForm::Close() {
    GuardedCall(this, [this] {
        bool canClose = true;
        if (OnCloseQuery) OnCloseQuery(this, canClose);
        if (!canClose) return;
        TCloseAction action = TCloseAction::caHide;
        if (OnClose) OnClose(this, action);
        if (action == TCloseAction::caNone) return;
        // The main form terminates the application for every action but caNone, even caHide or
        // caMinimize. For other forms, anything but caMinimize ends in Hide, as does caMinimize
        // without an Application.
        if (Application != nullptr && Application->MainForm() == this)
            Application->Terminate();
        else if (action == TCloseAction::caMinimize && Application != nullptr)
            Application->Minimize();
        else
            Hide();
    });
}

void TForm::Perform(unsigned message) {
    GuardedCall(this, [this, message] { WndProc(message); });
}

void TForm::DoCreate() {
    if (!OnCreate) return;
    GuardedCall(this, [this] { OnCreate(this); });
}

}  // namespace blinket
