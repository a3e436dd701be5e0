// TQtMainWindow: a model form (TForm) shown as a fixed-size QMainWindow: the
// form's caption and icon, a client area of the form's client size below the
// menu bar, every control of the form at its position (labels, group boxes,
// file lists, grids, memos, charts, buttons, text boxes, progress bars), the
// main menu, minimise and close buttons but no maximise button, centred on
// the primary screen when first shown. The user's close goes to the form's
// Close; minimising and restoring are reported to the front, which owns the
// display state. Internal to the Qt front.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "platform/rtl/Stream.h"
#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TControl;
class TForm;
class TQtMenu;

class TQtMainWindow : public QMainWindow, public TQtBinding {
    Q_OBJECT

public:
    // What the front asks the window to look like.
    enum class TShow { Hidden, Normal, Minimized };

    TQtMainWindow(TQtRegistry& registry, TForm& form, std::function<const TBytes&()> appIcon);
    ~TQtMainWindow() override;

    // Null once the form is destroyed.
    TForm* Form() const;
    QWidget& Client() const { return *FClient; }
    TQtMenu* MenuItems() const { return FMenuItems.get(); }

    // Brings the window into the given state without reporting it as a gesture.
    void ShowAs(TShow show);
    // Shows the application's icon again (it changed).
    void RefreshIcon();

    // The user minimised the window, or restored it from minimised.
    std::function<void()> OnMinimizeGesture;
    std::function<void()> OnRestoreGesture;

protected:
    void Apply(std::uint64_t kinds) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls(TControl& parent, QWidget* widget);
    void BuildMenu();
    void AssignButtonKeys();
    void FixSize();
    void CentreOnPrimaryScreen();

    TForm& FForm;
    std::function<const TBytes&()> FAppIcon;
    QWidget* FClient;
    std::unique_ptr<TQtMenu> FMenuItems;
    bool FApplying = false;
    bool FPlaced = false;
};

}  // namespace blinket
