/*
 * Joins fixed sentences with the two file names TBkTLSAuthority declares, so the notice names the
 * same files as that class.
 */
#include "app/serving/AuthorityNotice.h"

#include "io/BkTLSAuthority.h"

namespace blinket {

std::string LocalAuthorityNotice(const std::string& folder) {
    // Nothing is put between folder and file name: without its final "/" both paths would come out
    // wrong.
    return "Blinket will create its own certificate authority and serve the placeholder over HTTPS.\r\n\r\n"
           "Browsers accept it only after you import " + folder + TBkTLSAuthority::CertificateFileName +
           " as a trusted authority (see the README). Its key, " + folder + TBkTLSAuthority::KeyFileName +
           ", is readable by you alone: whoever can read it can impersonate any web site to you. "
           "Delete both files and remove the authority from your browsers to undo this.";
}

}  // namespace blinket
