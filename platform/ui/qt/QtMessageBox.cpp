/*
 * Shows a modal message box, waits for the answer and maps the clicked button to a modal result.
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

TModalResult ShowQtMessageBox(QWidget* parent, const std::string& text, const std::string& title, TMsgDlgType kind,
                              TMsgDlgButtons buttons, const std::function<void(QMessageBox&)>& onShown) {
    QMessageBox box(IconFor(kind), ToQString(title), ToQStringLines(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (buttons == TMsgDlgButtons::mbOKCancel) cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Escape acts as Cancel when there is one, otherwise as OK.
    box.setEscapeButton(cancel != nullptr ? cancel : ok);
    // The zero timer fires once exec() runs its event loop, so onShown gets a box that is already
    // open. The captured references stay valid because exec() has not returned.
    if (onShown) QTimer::singleShot(0, &box, [&box, &onShown] { onShown(box); });
    box.exec();
    // Without a Cancel button the result is mrOK however the box was closed; with one, anything
    // but OK gives mrCancel.
    return box.clickedButton() == ok || cancel == nullptr ? TModalResult::mrOK : TModalResult::mrCancel;
}

}  // namespace blinket
