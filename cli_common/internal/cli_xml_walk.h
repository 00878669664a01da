// The conversion walk of the XML output call (cli_vxml_output): it takes the values of a printf-style format
// from a va_list, each by its C type, and formats each conversion on its own. Kept apart so that its tests can
// drive it on every target, also where the platform has no XML writer.
#ifndef CLI_COMMON_INTERNAL_CLI_XML_WALK_H
#define CLI_COMMON_INTERNAL_CLI_XML_WALK_H

#include <stdarg.h>
#include <time.h>

#include "cli_common/cli_string.h"

// Values one XML row keeps.
#define CLI_XML_VALUES_MAX 19

struct cli_xml_values {
  // The text of each kept conversion, in order (an empty string when it could not be formatted).
  string_c text[CLI_XML_VALUES_MAX];
  // Values kept (at most CLI_XML_VALUES_MAX), and conversions the format has.
  unsigned kept;
  unsigned conversions;
};

// Walks `fmt`, taking from `*ap` one argument per conversion (and one int per '*'), by the conversion's C type:
// int for plain, hh and h integers and for characters; long for l; long long for ll and q; intmax_t for j;
// size_t for z; ptrdiff_t for t; a pointer for p, n and strings; double for e E f F g G a A, long double for
// them with L. "%%" takes nothing. Each conversion is formatted alone, with its flags, width and precision
// dropped (a '*' width or precision stays and is applied); a string loses its trailing blanks and newlines,
// keeping its first character; %n writes nothing and yields "". The first CLI_XML_VALUES_MAX texts are kept.
// On return `*ap` stands after the last value.
void cli_xml_walk(const char* fmt, va_list* ap, cli_xml_values& values);

// The text of a duration for cli_xml_duration: with `raw`, its nanoseconds ("%llu"); otherwise the ISO 8601
// form. false (and `out` untouched) for a null `ts` or nanoseconds above 999999999.
bool cli_xml_duration_text(const struct timespec* ts, int raw, fixed_string_c& out);

#endif
