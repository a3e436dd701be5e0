/*
 * Keeps one top-level window in step with its form, in both directions. Construction builds the
 * widgets under the client area, hands out access keys, builds the menu and applies the remaining
 * state; later model changes reach Apply as a bit mask and refresh the parts it names. User input
 * goes the other way: closing goes to the form, minimising and restoring to callbacks, with
 * FApplying marking state changes the program makes itself. The event handlers test Attached
 * before they use the form, which may be gone while the window lives.
 */
#include "platform/ui/qt/QtMainWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "platform/ui/Button.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Chart.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/qt/QtButton.h"
#include "platform/ui/qt/QtChart.h"
#include "platform/ui/qt/QtCheckBox.h"
#include "platform/ui/qt/QtComboBox.h"
#include "platform/ui/qt/QtEdit.h"
#include "platform/ui/qt/QtGridView.h"
#include "platform/ui/qt/QtGroupBox.h"
#include "platform/ui/qt/QtIcon.h"
#include "platform/ui/qt/QtLabel.h"
#include "platform/ui/qt/QtListBox.h"
#include "platform/ui/qt/QtLayout.h"
#include "platform/ui/qt/QtMemo.h"
#include "platform/ui/qt/QtMenu.h"
#include "platform/ui/qt/QtPanel.h"
#include "platform/ui/qt/QtProgressBar.h"
#include "platform/ui/qt/QtText.h"
#include "platform/ui/qt/QtAccessKeys.h"
#include "platform/ui/Application.h"
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QShortcut>

namespace blinket {

namespace {

// The window's font: 8 points at 96 pixels per inch, 11 pixels high, so that
// the controls' fixed sizes hold their text. A wide stand-in is condensed.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                      QStringLiteral("DejaVu Sans")});
    // Set in pixels, so the text does not grow with the screen's logical resolution: 8 * 96 / 72 =
    // 10.67, rounded to 11.
    font.setPixelSize(11);
    // QFontInfo reports the family Qt really found; the QFont itself would only repeat the
    // request.
    if (QFontInfo(font).family().startsWith(QStringLiteral("DejaVu"))) font.setStretch(QFont::SemiCondensed);
    return font;
}

}  // namespace

TQtMainWindow::TQtMainWindow(TQtRegistry& registry, TForm& form, std::function<const TBytes&()> appIcon)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      TQtBinding(registry, form, form), FForm(form), FAppIcon(std::move(appIcon)), FClient(new QWidget(this)) {
    setObjectName(QString::fromStdString(form.Name()));
    setFont(WindowFont());
    FClient->setObjectName(QStringLiteral("client"));
    setCentralWidget(FClient);
    // The order matters from here: AssignButtonKeys searches the widgets built now, and Apply
    // measures the menu bar, so the menu must be in place before it.
    BuildControls(form, FClient, nullptr);
    FClient->installEventFilter(this);
    AssignButtonKeys();
    BuildMenu();
    // Items is left out because BuildMenu has just run; applying it would build the same menu
    // twice.
    Apply(kAllKinds & ~KindBit(TChangeKind::Items));
    // Escape closes a window of the program's other than its main one, as dialogs do everywhere.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (Attached() && Application != nullptr && Application->MainForm() != &FForm) FForm.Close();
    });
}

void TQtMainWindow::AssignButtonKeys() {
    // The search is recursive, so buttons inside group boxes and panels count too. One call
    // chooses for all captions, buttons first, and the loops below must keep that order: with two
    // buttons and one box, keys[0] and keys[1] go to the buttons, keys[2] to the box.
    const QList<TQtButton*> buttons = FClient->findChildren<TQtButton*>();
    const QList<TQtCheckBox*> boxes = FClient->findChildren<TQtCheckBox*>();
    std::vector<std::string> captions;
    for (const TQtButton* button : buttons) captions.push_back(button->Caption());
    for (const TQtCheckBox* box : boxes) captions.push_back(box->Caption());
    const std::vector<int> keys = AccessKeyPositions(captions);
    std::size_t next = 0;
    for (TQtButton* button : buttons) button->SetAccessKey(keys[next++]);
    for (TQtCheckBox* box : boxes) box->SetAccessKey(keys[next++]);
}

TQtMainWindow::~TQtMainWindow() {
    // The menu's actions live in the menu bar: unbind them first.
    FMenuItems.reset();
}

TForm* TQtMainWindow::Form() const { return Attached() ? &FForm : nullptr; }

void TQtMainWindow::BuildControls(TControl& parent, QWidget* widget, TQtChildren* into) {
    TQtChildren own;
    // A control without a widget passes this list down, so its children join those of the nearest
    // drawn parent. A client with a label A and an undrawn control holding B and C ends with A, B,
    // C in one list.
    TQtChildren& children = into != nullptr ? *into : own;
    for (TControl* control : parent.Controls()) {
        QWidget* child = nullptr;
        // The first cast that fits wins, so a class derived from another one listed here has to be
        // tested before its base.
        if (auto* box = dynamic_cast<TGroupBox*>(control)) {
            child = new TQtGroupBox(Registry(), *box, widget);
            BuildControls(*box, child, nullptr);
        } else if (auto* panel = dynamic_cast<TPanel*>(control)) {
            child = new TQtPanel(Registry(), *panel, widget);
            BuildControls(*panel, child, nullptr);
        } else if (auto* check = dynamic_cast<TCheckBox*>(control)) {
            child = new TQtCheckBox(Registry(), *check, widget);
        } else if (auto* label = dynamic_cast<TLabel*>(control)) {
            child = new TQtLabel(Registry(), *label, widget);
        } else if (auto* list = dynamic_cast<TFileListBox*>(control)) {
            child = new TQtListBox(Registry(), *list, widget);
        } else if (auto* grid = dynamic_cast<TStringGrid*>(control)) {
            child = new TQtGridView(Registry(), *grid, widget);
        } else if (auto* memo = dynamic_cast<TMemo*>(control)) {
            child = new TQtMemo(Registry(), *memo, widget);
        } else if (auto* chart = dynamic_cast<TChart*>(control)) {
            child = new TQtChart(Registry(), *chart, widget);
        } else if (auto* button = dynamic_cast<TButton*>(control)) {
            child = new TQtButton(Registry(), *button, widget);
        } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
            child = new TQtEdit(Registry(), *edit, widget);
        } else if (auto* bar = dynamic_cast<TProgressBar*>(control)) {
            child = new TQtProgressBar(Registry(), *bar, widget);
        } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
            child = new TQtComboBox(Registry(), *combo, widget);
        }
        // A kind of control this front does not draw still holds its children.
        if (child == nullptr)
            BuildControls(*control, widget, &children);
        else
            children.emplace_back(control, child);
    }
    // The call that owns the list lays it out once it is complete; here it may still lack later
    // siblings.
    if (into != nullptr) return;
    // A group box keeps its frame and caption clear of its layout by itself.
    LayOutDocked(*widget, children, QMargins());
}

void TQtMainWindow::BuildMenu() {
    // The entries delete their own actions and sub-menus, so they go before the menu bar is
    // cleared and filled again.
    FMenuItems.reset();
    menuBar()->clear();
    if (FForm.Menu() != nullptr) {
        menuBar()->setObjectName(QString::fromStdString(FForm.Menu()->Name()));
        FMenuItems = std::make_unique<TQtMenu>(Registry(), *FForm.Menu()->Items(), *menuBar());
    }
    menuBar()->setVisible(FForm.Menu() != nullptr);
}

void TQtMainWindow::FixSize() {
    const int width = FForm.ClientWidth();
    const int height = FForm.ClientHeight();
    int menuHeight = 0;
    // A menu bar too narrow for one row wraps, so the height at this width counts as well. With a
    // hint of 21 and 40 needed at width 300, a 300 by 200 client gets a window 240 high.
    if (FForm.Menu() != nullptr) menuHeight = std::max(menuBar()->sizeHint().height(), menuBar()->heightForWidth(width));
    if (FForm.BorderStyle() == TFormBorderStyle::bsSingle) {
        FClient->setFixedSize(width, height);
        setFixedSize(width, height + menuHeight);
        return;
    }
    // Lifts the limits a fixed border style may have set before; resize would otherwise be held to
    // the old size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    FClient->setMinimumSize(FForm.MinClientWidth(), FForm.MinClientHeight());
    FClient->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(std::max(width, FForm.MinClientWidth()), std::max(height, FForm.MinClientHeight()) + menuHeight);
    KeepWrappedTextShown();
}

void TQtMainWindow::KeepWrappedTextShown() {
    // Qt sizes a window's least height for its widest layout only: a narrower
    // window would cut wrapped lines off. The least height follows the width.
    QLayout* layout = FClient->layout();
    if (FForm.BorderStyle() != TFormBorderStyle::bsSizeable || layout == nullptr || !layout->hasHeightForWidth()) return;
    // With a least client height of 200, a text that needs 260 at the present width raises the
    // minimum to 260; widened until it needs 180, the window falls back to 200.
    const int needed = std::max(FForm.MinClientHeight(), layout->minimumHeightForWidth(FClient->width()));
    if (needed != FClient->minimumHeight()) FClient->setMinimumHeight(needed);
}

bool TQtMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FClient && Attached() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        KeepWrappedTextShown();
    return QMainWindow::eventFilter(watched, event);
}

void TQtMainWindow::CentreOnPrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // For an area of 1920 by 1040 at the origin the centre is (959, 519), so a 400 by 300 window
    // moves to (759, 369).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TQtMainWindow::ShowAs(TShow show) {
    // While this is set, changeEvent does not report the state changes made below as gestures of
    // the user.
    FApplying = true;
    switch (show) {
        case TShow::Hidden: hide(); break;
        case TShow::Normal:
            // Centred once only: a window hidden and shown again stays where the user moved it.
            if (!FPlaced) {
                CentreOnPrimaryScreen();
                FPlaced = true;
            }
            // A visible maximised window is left alone, since showNormal would take it out of that
            // state.
            if (isMinimized() || !isVisible()) showNormal();
            break;
        case TShow::Minimized:
            if (!FPlaced) {
                CentreOnPrimaryScreen();
                FPlaced = true;
            }
            if (!isMinimized() || !isVisible()) showMinimized();
            break;
    }
    FApplying = false;
}

void TQtMainWindow::RefreshIcon() {
    if (Attached()) Apply(KindBit(TChangeKind::Icon));
}

void TQtMainWindow::Apply(std::uint64_t kinds) {
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setWindowTitle(ToQString(FForm.Caption()));
    // The form's own icon wins; the application's is asked for afresh each time, which is why
    // RefreshIcon only has to apply this kind again.
    if ((kinds & KindBit(TChangeKind::Icon)) != 0)
        setWindowIcon(IconFromBytes(FForm.Icon().empty() ? FAppIcon() : FForm.Icon()));
    if ((kinds & KindBit(TChangeKind::Items)) != 0) BuildMenu();
    if ((kinds & KindBit(TChangeKind::Layout)) != 0) {
        const bool sizeable = FForm.BorderStyle() == TFormBorderStyle::bsSizeable;
        // Changing window flags makes Qt hide a visible window, so they are touched only when the
        // maximise button really has to come or go.
        if (sizeable != ((windowFlags() & Qt::WindowMaximizeButtonHint) != 0)) {
            setWindowFlag(Qt::WindowMaximizeButtonHint, sizeable);
        }
    }
    if ((kinds & (KindBit(TChangeKind::Bounds) | KindBit(TChangeKind::Items) | KindBit(TChangeKind::Layout))) != 0)
        FixSize();
    // Only the client area is disabled; the menu bar and the window's own buttons still respond.
    if ((kinds & KindBit(TChangeKind::Enabled)) != 0) FClient->setEnabled(FForm.Enabled());
}

void TQtMainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter that no control took presses the default button, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Attached()) {
        for (TQtButton* button : FClient->findChildren<TQtButton*>())
            if (button->IsDefault() && button->isVisible() && button->isEnabled()) {
                // Accepted before the click and left right after it, because the click's handler
                // may change the very buttons being searched.
                event->accept();
                button->click();
                return;
            }
    }
    QMainWindow::keyPressEvent(event);
}

void TQtMainWindow::closeEvent(QCloseEvent* event) {
    // The model decides what closing does (the main form ends the program).
    event->ignore();
    if (Attached()) FForm.Close();
}

void TQtMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || FApplying || !Attached()) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only a change of the minimised bit counts: normal to minimised reports a minimise, minimised
    // to maximised a restore, and normal to maximised neither.
    const bool was = (change->oldState() & Qt::WindowMinimized) != 0;
    const bool now = isMinimized();
    if (now && !was && OnMinimizeGesture) OnMinimizeGesture();
    if (!now && was && OnRestoreGesture) OnRestoreGesture();
}

}  // namespace blinket
