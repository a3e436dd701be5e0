// Text conversions between the model (8-bit text, one byte per character) and
// Qt: valid UTF-8 is shown as such, anything else byte by byte as Latin-1, so
// no byte of a request field is ever lost or refused. Internal to the Qt front.
#pragma once

#include <QString>
#include <string_view>

namespace blinket {

QString ToQString(std::string_view text);
// Line breaks as the model writes them (CR LF, and the "\n\r" of the hide
// question) become single LF line feeds; other CRs are dropped.
QString ToQStringLines(std::string_view text);
// A menu caption: '&' stands for itself, never for a mnemonic.
QString ToMenuText(std::string_view caption);

}  // namespace blinket
