/*
 * Builds the About text as one string with CR LF line ends, from the settings' paths and the
 * caller's toolkit name.
 */
#include "app/AboutBox.h"

#include "Lib/System/BkVersion.h"

namespace blinket {

std::string AboutText(const TSettings& settings, const std::string& toolkit) {
    // Keeps the path up to its last slash: "/a/b.ini" gives "/a/". Without a slash, npos + 1 wraps
    // to 0 and the folder is empty.
    const std::string config = settings.SettingsFile.substr(0, settings.SettingsFile.rfind('/') + 1);
    return "Blinket " BLINKET_VERSION "\r\n"
           "Answers the requests of ad and tracker hosts with a placeholder image, blocks them by their "
           "domains, and counts what it answered.\r\n\r\n"
           "Licence: none granted; all rights reserved by the Blinket developers.\r\n"
           "Windows drawn by " + toolkit + ".\r\n\r\n"
           "Data folder: " + settings.DataFolder + "\r\n"
           "Settings folder: " + config + "\r\n\r\n"
           "Documentation: \"man blinket\", and README.md in the source.";
}

}  // namespace blinket
