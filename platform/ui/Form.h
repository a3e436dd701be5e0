// TForm: a top-level window of the model: caption, client size (the first size
// of a sizeable one), its frame (fixed or sizeable, with the least client size
// the user may make it), icon, main menu, shown or hidden, the creation and
// closing events, and numbered messages delivered from outside (Perform). UI
// thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/Stream.h"
#include "platform/ui/Control.h"

namespace blinket {

class TMainMenu;

// The first message number free for a program's own messages.
constexpr unsigned WM_USER = 0x400;

class TForm : public TControl {
public:
    using TNotifyEvent = std::function<void(TComponent* sender)>;
    using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;
    using TCloseQueryEvent = std::function<void(TComponent* sender, bool& canClose)>;

    // Created hidden.
    explicit TForm(TComponent* owner);

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string value);
    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    void SetClientSize(int width, int height);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    // The least client size of a sizeable form (0: what its controls need).
    int MinClientWidth() const { return FMinClientWidth; }
    int MinClientHeight() const { return FMinClientHeight; }
    void SetMinClientSize(int width, int height);
    // ICO file bytes; empty: the application's icon.
    const TBytes& Icon() const { return FIcon; }
    void SetIcon(TBytes value);
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* menu);

    void Show();
    void Hide();
    // OnCloseQuery may refuse; then OnClose picks the action (caHide by
    // default). Closing the main form ends the application's loop.
    // Also the gesture of the window's close button; errors are reported, not raised.
    void Close();

    // Delivers a numbered message to WndProc; errors are reported, not raised.
    void Perform(unsigned message);

    // Fires OnCreate; an error goes to the application's exception handler.
    // Called once by TApplication::CreateForm.
    void DoCreate();

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    // Handles a numbered message; the default ignores it.
    virtual void WndProc(unsigned /*message*/) {}

private:
    void ApplyVisible(bool value);

    std::string FCaption;
    int FClientWidth = 0;
    int FClientHeight = 0;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSingle;
    int FMinClientWidth = 0;
    int FMinClientHeight = 0;
    TBytes FIcon;
    TMainMenu* FMenu = nullptr;
};

}  // namespace blinket
