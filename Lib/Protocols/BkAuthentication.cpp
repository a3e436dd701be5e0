/*
 * Builds the Basic header value afresh from the current fields on each call.
 */
#include "Lib/Protocols/BkAuthentication.h"

#include "Lib/Protocols/BkCoder3to4.h"

namespace blinket {

std::string TBkBasicAuthentication::Authentication() const {
    return "Basic " + TBkEncoderMIME::EncodeText(Username + ":" + Password);
}

}  // namespace blinket
