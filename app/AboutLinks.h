// The maker's addresses behind the three "About" menu entries, kept in one place.
#pragma once

namespace blinket {

// The web site, written as a host name without a scheme.
inline constexpr const char* kMakerWebSite = "www.example.org";
inline constexpr const char* kDonationAddress =
    "https://www.paypal.example.org/cgi-bin/webscr?cmd=_xclick&business=donate%40example.org"
    "&item_name=Blinket+by+example.org&no_shipping=0&no_note=1&tax=0&currency_code=USD";
inline constexpr const char* kProPageAddress = "http://www.example.org/content/view/46/40/";

}  // namespace blinket
