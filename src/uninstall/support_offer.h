// The support offer that the uninstaller makes before it removes a product: the product's
// text (SupportOffer of the Uninstall key) in a dialog with "Get Support" (1001) and
// "Uninstall" (1003). The text is an offer when it names an address to open: the first
// word that begins with "http://", "https://", "mailto:" or another "scheme://"; the
// address ends at a blank, a quote or an angle bracket, and loses trailing punctuation.
#pragma once
#include "core/string.h"

namespace bv {

// The address of the offer, or an empty text when `text` is no offer.
String SupportOfferAddress(StringView text);

// Shows the offer (when `text` is one) over the background window. True when the user
// took it: its address has then been opened and the uninstallation does not go on.
bool OfferSupport(const String& text);

}  // namespace bv
