/*
 * Builds a form-post body by joining each field as a percent-encoded name=value pair with '&', in
 * the given order; no fields give an empty body.
 */
#include "net/form_post.h"

#include "net/notification_address.h"

namespace bv {

std::string EncodeFormBody(const std::vector<FormField>& fields) {
  std::string body;
  for (const FormField& f : fields) {
    if (!body.empty()) body += '&';
    body += PercentEncode(FromAscii(f.name));
    body += '=';
    body += PercentEncode(FromUtf8(f.value));
  }
  return body;
}

}  // namespace bv
