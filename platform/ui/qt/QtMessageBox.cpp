/*
 * Builds a modal message box from a description, waits for the user and turns the button pressed
 * into a modal result.
 */
#include "platform/ui/qt/QtMessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/qt/QtText.h"

namespace blinket {

namespace {

QMessageBox::Icon IconFor(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: break;
    }
    return QMessageBox::Information;
}

}  // namespace

TModalResult ShowQtMessageBox(QWidget* parent, const TMessageBox& shown,
                              const std::function<void(QMessageBox&)>& onShown) {
    QMessageBox box(IconFor(shown.Kind), ToQString(shown.Title), ToQStringLines(shown.Text), QMessageBox::NoButton,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* ok = box.addButton(ToQString(shown.AcceptCaption), QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (shown.Buttons == TMsgDlgButtons::mbOKCancel)
        cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(shown.CancelDefault && cancel != nullptr ? cancel : ok);
    box.setEscapeButton(cancel != nullptr ? cancel : ok);
    // The zero timer fires inside exec's event loop, when the box is up. Capturing by reference
    // holds because exec blocks here, and the box as context drops the call if it goes first.
    if (onShown) QTimer::singleShot(0, &box, [&box, &onShown] { onShown(box); });
    box.exec();
    // With no Cancel button every way out counts as OK; otherwise anything but the accepting
    // button is Cancel.
    return box.clickedButton() == ok || cancel == nullptr ? TModalResult::mrOK : TModalResult::mrCancel;
}

}  // namespace blinket
