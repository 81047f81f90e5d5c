/*
 * Both functions return the same UTF-8 table; the codeset argument is ignored.
 */
#include "base/encoding.h"

namespace base {

Encoding encoding_for_codeset(const char*) { return utf8_encoding(); }

Encoding locale_encoding() { return utf8_encoding(); }

}  // namespace base
