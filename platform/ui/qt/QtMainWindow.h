// TQtMainWindow: a model form (TForm) shown as a QMainWindow: the form's
// caption and icon, a client area of the form's client size below the menu
// bar, every control of the form at its position or docked in Qt layouts
// (labels, group boxes, panels, file lists, grids, memos, charts, buttons,
// check boxes, text boxes, progress bars), the main menu, centred on the
// primary screen when first shown. A fixed form has minimise and close
// buttons but no maximise button; a sizeable one (bsSizeable) starts at its
// client size, may be maximised and shrinks no further than its least client
// size and what its docked controls need at the width it has. Enter that no
// control takes presses the form's default button. The user's close goes to the form's
// Close; minimising and restoring are reported to the front, which owns the
// display state. Internal to the Qt front.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "platform/rtl/Stream.h"
#include "platform/ui/qt/QtBinding.h"
#include "platform/ui/qt/QtLayout.h"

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
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the widgets of parent's controls inside widget and lays out the
    // docked ones; into (for a control the front does not draw) gathers its
    // children for the layout of the nearest drawn parent instead.
    void BuildControls(TControl& parent, QWidget* widget, TQtChildren* into);
    void BuildMenu();
    void AssignButtonKeys();
    void FixSize();
    void KeepWrappedTextShown();
    void CentreOnPrimaryScreen();

    TForm& FForm;
    std::function<const TBytes&()> FAppIcon;
    QWidget* FClient;
    std::unique_ptr<TQtMenu> FMenuItems;
    bool FApplying = false;
    bool FPlaced = false;
};

}  // namespace blinket
