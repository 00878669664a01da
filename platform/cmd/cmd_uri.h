// URI records of the command-output library: the fixed-size record in which a parsed file location travels as
// a command argument (a local file system path such as "bootflash:/images/a.bin", or a remote location such as
// "scp://admin@10.0.0.1/cfg.txt"), its text form and the parser that makes one from text.
//
// The record is carried byte for byte inside messages, so it has fixed-width fields only and no pointers. Text
// fields are NUL-terminated within their arrays; a record whose field lacks its NUL, or whose scheme is unknown,
// is not valid. The record holds no password: a location that needs one gets it by other means.
#ifndef PLATFORM_CMD_CMD_URI_H
#define PLATFORM_CMD_CMD_URI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Schemes of a URI record.
#define CMD_URI_SCHEME_LOCAL 0u  // a local file system: "<fs>:<path>"
#define CMD_URI_SCHEME_TFTP 1u   // "tftp://host[:port]/path"
#define CMD_URI_SCHEME_FTP 2u    // "ftp://[user@]host[:port]/path"
#define CMD_URI_SCHEME_SCP 3u    // "scp://[user@]host[:port]/path"
#define CMD_URI_SCHEME_SFTP 4u   // "sftp://[user@]host[:port]/path"
#define CMD_URI_SCHEME_HTTP 5u   // "http://[user@]host[:port]/path"

#define CMD_URI_FS_MAX 16     // array sizes, the NUL included
#define CMD_URI_USER_MAX 32
#define CMD_URI_HOST_MAX 64
#define CMD_URI_PATH_MAX 256
// Longest text form of a record, the NUL included.
#define CMD_URI_TEXT_MAX 400

typedef struct cmd_uri_ {
  uint32_t scheme;             // CMD_URI_SCHEME_*
  uint32_t port;               // remote port; 0 = the scheme's default (not written in the text)
  char fs[CMD_URI_FS_MAX];     // local file system name ("bootflash", "volatile", "usb1"); "" when remote
  char user[CMD_URI_USER_MAX]; // remote user name, or ""
  char host[CMD_URI_HOST_MAX]; // remote host name or address (an IPv6 address without brackets); "" when local
  char path[CMD_URI_PATH_MAX]; // path; a remote path starts with "/" (or is "")
} cmd_uri_t;

// The text form of `uri`: "bootflash:/images/a.bin", "scp://admin@10.0.0.1:2222/cfg.txt",
// "tftp://[2001:db8::1]/boot.cfg". The text lies in a buffer of the calling thread that the thread's next call
// overwrites. Null with errno EINVAL for a null or invalid record (unknown scheme, a field without its NUL, a
// local record without a file system name, a remote one without a host, a user on tftp).
const char* cmd_uri_2str(const cmd_uri_t* uri);

// Fills `uri` from its text form (the forms above; scheme names ignore case, a port is 1..65535, an IPv6 host is
// written in brackets). 0, or -1 with errno EINVAL when the text is not a URI or a field does not fit; the
// record is then untouched.
int cmd_uri_parse(const char* text, cmd_uri_t* uri);

#ifdef __cplusplus
}
#endif

#endif
