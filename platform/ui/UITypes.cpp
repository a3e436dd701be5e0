/*
 * Gives the title for a message-box kind, or an empty one for a value outside the enumeration.
 */
#include "platform/ui/UITypes.h"

namespace blinket {

const char* MsgDlgTitle(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning: return "Warning";
        case TMsgDlgType::mtError: return "Error";
        case TMsgDlgType::mtInformation: return "Information";
    }
    return "";
}

}  // namespace blinket
