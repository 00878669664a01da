// String parsing of the platform: matchers for values that users type, one character at a time.
//
// Each matcher reads the text [begin, end) and answers how well it matches the kind of value, so that a help
// provider can offer a placeholder while the user is still typing. The text need not be NUL-terminated: the
// matchers never read at or past `end`. A null `end` means the text runs to its NUL.
//
// Match statuses (the same for every matcher):
//   STR_PARSE_COMPLETE  0  the text is a whole value of the kind (it may still grow into a longer one)
//   STR_PARSE_PARTIAL   1  the text is not a value yet, but characters appended to it can make it one
//                          (the empty text is always partial)
//   STR_PARSE_NO_MATCH  2  no text that starts with this one is a value of the kind
//   STR_PARSE_INVALID   3  bad arguments: a null `begin`, `end` before `begin`, or a flag that is not defined
// So 0 and 1 mean "acceptable so far", anything larger "not acceptable".
#ifndef PLATFORM_STR_STR_PARSE_H
#define PLATFORM_STR_STR_PARSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STR_PARSE_COMPLETE 0
#define STR_PARSE_PARTIAL 1
#define STR_PARSE_NO_MATCH 2
#define STR_PARSE_INVALID 3

// IPv4 address in dotted-decimal form: four decimal parts of 0 to 255 separated by ".", each part one to three
// digits without a leading zero ("010" is refused, because other readers take it as octal). Nothing else is
// accepted, not even white space. On STR_PARSE_COMPLETE the address is stored in `address` (when not null) in
// network byte order, as in struct in_addr; otherwise `address` is left untouched. `flags` must be 0.
int str_parse_ip(const char* begin, const char* end, uint32_t* address, unsigned flags);

// Host name (RFC 1123): labels of letters, digits and "-" separated by ".", each label 1 to 63 characters
// that neither starts nor ends with "-", at most 253 characters in all; one trailing "." (the root) is
// allowed. A name whose last label is all digits is not complete (it reads as an address), but stays partial
// because letters may follow. `flags` must be 0.
int str_parse_hostname(const char* begin, const char* end, unsigned flags);

#ifdef __cplusplus
}
#endif

#endif
