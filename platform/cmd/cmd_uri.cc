// URI records of the command-output library: text form and parser (see cmd_uri.h).
#include "platform/cmd/cmd_uri.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// Turns location text into a fixed-size record and back. Text that opens with letters and "://"
// goes to parse_remote with the index of its scheme in this table, other text to parse_local; both
// fill a zeroed scratch record that reaches the caller only on success. Formatting checks the
// whole record before it prints into a per-thread buffer. The index is the CMD_URI_SCHEME_* value,
// so the order must match the header; slot 0 is null because local text has no scheme name.
const char* const kSchemes[] = {nullptr, "tftp", "ftp", "scp", "sftp", "http"};
const unsigned kSchemeCount = sizeof kSchemes / sizeof kSchemes[0];

// The search stops at the array's end, where strlen or "%s" on an unterminated field would run on
// into the next one.
bool terminated(const char* field, size_t size) { return memchr(field, '\0', size) != nullptr; }

bool has_control(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 without this cast and be
    // refused.
    unsigned char c = (unsigned char)*p;
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Copies [begin, end) into a field of `size` bytes; false when it does not fit or holds a control character.
bool put_field(char* field, size_t size, const char* begin, const char* end) {
  size_t n = (size_t)(end - begin);
  // One byte is left for the NUL: 15 characters fit the 16-byte fs, 16 do not. An empty range is
  // accepted and stores "".
  if (n >= size || has_control(begin, end)) return false;
  memcpy(field, begin, n);
  field[n] = '\0';
  return true;
}

bool valid_fs_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool parse_local(const char* text, cmd_uri_t* out) {
  const char* colon = strchr(text, ':');
  // The first colon splits, so later ones stay in the path: "usb1:/a:b" gives fs "usb1" and path
  // "/a:b".
  if (colon == nullptr || colon == text) return false;
  for (const char* p = text; p < colon; ++p) {
    if (!valid_fs_char(*p)) return false;
  }
  out->scheme = CMD_URI_SCHEME_LOCAL;
  return put_field(out->fs, sizeof out->fs, text, colon) &&
         put_field(out->path, sizeof out->path, colon + 1, colon + 1 + strlen(colon + 1));
}

bool parse_port(const char* begin, const char* end, uint32_t* port) {
  // Five digits keep n at 99999 or less, so it cannot overflow. Refusing a leading zero also
  // refuses port 0, which in the record means that no port was given.
  if (begin == end || end - begin > 5 || *begin == '0') return false;
  unsigned n = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (unsigned)(*p - '0');
  }
  if (n > 65535) return false;
  *port = n;
  return true;
}

bool parse_remote(unsigned scheme, const char* authority, cmd_uri_t* out) {
  // The authority ends at the first slash or at the NUL. The searches below stay inside it, so an
  // '@' or ':' in the path is not taken for a user or port mark.
  const char* end = authority + strcspn(authority, "/");
  const char* host = authority;
  const char* at = (const char*)memchr(authority, '@', (size_t)(end - authority));
  if (at != nullptr) {
    if (scheme == CMD_URI_SCHEME_TFTP || at == authority) return false;
    if (memchr(authority, ':', (size_t)(at - authority)) != nullptr) return false;  // no password in a URI
    if (!put_field(out->user, sizeof out->user, authority, at)) return false;
    host = at + 1;
  }
  const char* host_end;
  const char* port = nullptr;
  // Colons inside brackets belong to the address: "[2001:db8::1]:69" gives host "2001:db8::1" and
  // port 69. After the closing bracket only a colon or the end may follow.
  if (*host == '[') {
    const char* close = (const char*)memchr(host, ']', (size_t)(end - host));
    if (close == nullptr) return false;
    host_end = close;
    ++host;
    if (close + 1 < end) {
      if (close[1] != ':') return false;
      port = close + 2;
    }
  } else {
    host_end = (const char*)memchr(host, ':', (size_t)(end - host));
    if (host_end == nullptr) {
      host_end = end;
    } else {
      port = host_end + 1;
    }
  }
  if (host_end == host || memchr(host, '@', (size_t)(host_end - host)) != nullptr) return false;
  if (!put_field(out->host, sizeof out->host, host, host_end)) return false;
  if (port != nullptr && !parse_port(port, end, &out->port)) return false;
  out->scheme = scheme;
  // The path starts at the slash itself, which is therefore kept; without one it is "".
  return put_field(out->path, sizeof out->path, end, end + strlen(end));
}

}  // namespace

extern "C" {

const char* cmd_uri_2str(const cmd_uri_t* uri) {
  static thread_local char text[CMD_URI_TEXT_MAX];
  if (uri == nullptr || uri->scheme >= kSchemeCount || uri->port > 65535 || !terminated(uri->fs, sizeof uri->fs) ||
      !terminated(uri->user, sizeof uri->user) || !terminated(uri->host, sizeof uri->host) ||
      !terminated(uri->path, sizeof uri->path)) {
    errno = EINVAL;
    return nullptr;
  }
  if (uri->scheme == CMD_URI_SCHEME_LOCAL) {
    if (uri->fs[0] == '\0') {
      errno = EINVAL;
      return nullptr;
    }
    snprintf(text, sizeof text, "%s:%s", uri->fs, uri->path);
    return text;
  }
  if (uri->host[0] == '\0' || (uri->path[0] != '\0' && uri->path[0] != '/') ||
      (uri->scheme == CMD_URI_SCHEME_TFTP && uri->user[0] != '\0')) {
    errno = EINVAL;
    return nullptr;
  }
  const bool bracket = strchr(uri->host, ':') != nullptr;  // an IPv6 address
  char port[16] = "";
  if (uri->port != 0) snprintf(port, sizeof port, ":%u", (unsigned)uri->port);
  snprintf(text, sizeof text, "%s://%s%s%s%s%s%s%s", kSchemes[uri->scheme], uri->user, uri->user[0] ? "@" : "",
           bracket ? "[" : "", uri->host, bracket ? "]" : "", port, uri->path);
  return text;
}

int cmd_uri_parse(const char* text, cmd_uri_t* uri) {
  if (text == nullptr || uri == nullptr) {
    errno = EINVAL;
    return -1;
  }
  cmd_uri_t parsed;
  // Fields that the chosen branch does not set must read as "" or 0.
  memset(&parsed, 0, sizeof parsed);
  bool ok = false;
  // A remote URI opens with a scheme name of letters and "://"; anything else names a local file system.
  const char* sep = text + strspn(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  if (sep == text || strncmp(sep, "://", 3) != 0) {
    ok = parse_local(text, &parsed);
  } else {
    for (unsigned s = 1; s < kSchemeCount; ++s) {
      // The equal length matters: comparing only the typed letters would let "s" match "scp".
      if (strlen(kSchemes[s]) == (size_t)(sep - text) && strncasecmp(text, kSchemes[s], (size_t)(sep - text)) == 0) {
        ok = parse_remote(s, sep + 3, &parsed);
        break;
      }
    }
  }
  if (!ok) {
    errno = EINVAL;
    return -1;
  }
  *uri = parsed;
  return 0;
}

}  // extern "C"
