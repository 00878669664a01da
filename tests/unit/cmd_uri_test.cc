// URI records: text form, parser, and what makes a record invalid.
#include "platform/cmd/cmd_uri.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// Runs URI texts through the parser into a caller-owned record and records back into text, so that
// each direction checks the other. cmd_uri_parse fills the scheme, user, host, port, path and fs
// fields, and cmd_uri_2str rebuilds a text from them alone. Failures are provoked from both ends:
// by malformed texts, and by good records with one field damaged.
TEST(CmdUri, TextFormsRoundTripThroughTheRecord) {
  const char* texts[] = {
      "bootflash:/images/a.bin",
      "volatile:",
      "usb1:cfg.txt",
      "tftp://10.0.0.1/boot.cfg",
      "scp://admin@host.example:2222/home/admin/run.cfg",
      "sftp://[2001:db8::1]:22/x",
      "ftp://user@[fe80::1]/",
      "http://server",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    cmd_uri_t uri;
    ASSERT_EQ(cmd_uri_parse(text, &uri), 0);
    const char* back = cmd_uri_2str(&uri);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, text);
  }
}

TEST(CmdUri, ParserFillsTheFields) {
  cmd_uri_t uri;
  // The scheme matches in any case, and the brackets only delimit the address: host receives
  // 2001:db8::1 without them.
  ASSERT_EQ(cmd_uri_parse("SCP://admin@[2001:db8::1]:2222/cfg", &uri), 0);
  EXPECT_EQ(uri.scheme, CMD_URI_SCHEME_SCP);
  EXPECT_EQ(uri.port, 2222u);
  EXPECT_STREQ(uri.user, "admin");
  EXPECT_STREQ(uri.host, "2001:db8::1");
  EXPECT_STREQ(uri.path, "/cfg");
  EXPECT_STREQ(uri.fs, "");
  ASSERT_EQ(cmd_uri_parse("bootflash:a://b", &uri), 0);  // a local path may hold "://"
  EXPECT_EQ(uri.scheme, CMD_URI_SCHEME_LOCAL);
  EXPECT_STREQ(uri.fs, "bootflash");
  EXPECT_STREQ(uri.path, "a://b");
}

TEST(CmdUri, MalformedTextsAreRejectedAndLeaveTheRecord) {
  // A host of exactly CMD_URI_HOST_MAX characters is already too long, and so is a path of
  // CMD_URI_PATH_MAX.
  const std::string long_host = "scp://" + std::string(CMD_URI_HOST_MAX, 'h') + "/x";
  const std::string long_path = "bootflash:" + std::string(CMD_URI_PATH_MAX, 'p');
  const char* bad[] = {"", "noscheme", ":path", "boot flash:x", "gopher://h/x", "scp:///x", "scp://@h/x",
                       "scp://user:secret@h/x", "tftp://user@h/x", "scp://h:0/x", "scp://h:65536/x", "scp://h:2x/x",
                       "scp://[::1/x", "scp://[::1]x/x", "bootflash:a\nb", long_host.c_str(), long_path.c_str()};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    cmd_uri_t uri;
    // The fill makes any early write visible: an untouched four-byte scheme still reads 0x5A5A5A5A
    // after the refusal.
    memset(&uri, 0x5A, sizeof uri);
    errno = 0;
    EXPECT_EQ(cmd_uri_parse(text, &uri), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(uri.scheme, 0x5A5A5A5Au);
  }
}

TEST(CmdUri, InvalidRecordsHaveNoText) {
  cmd_uri_t good;
  ASSERT_EQ(cmd_uri_parse("scp://h/x", &good), 0);
  // Each damage starts from a fresh copy of the good record, so a null result has one cause.
  cmd_uri_t uri = good;
  uri.scheme = 42;
  EXPECT_EQ(cmd_uri_2str(&uri), nullptr);
  uri = good;
  memset(uri.host, 'h', sizeof uri.host);  // no NUL inside the field
  EXPECT_EQ(cmd_uri_2str(&uri), nullptr);
  uri = good;
  uri.host[0] = '\0';
  EXPECT_EQ(cmd_uri_2str(&uri), nullptr);
  uri = good;
  // A remote path must begin with a slash, while a local one such as "x" need not.
  strcpy(uri.path, "relative");
  EXPECT_EQ(cmd_uri_2str(&uri), nullptr);
  ASSERT_EQ(cmd_uri_parse("bootflash:x", &uri), 0);
  uri.fs[0] = '\0';
  errno = 0;
  EXPECT_EQ(cmd_uri_2str(&uri), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(cmd_uri_2str(nullptr), nullptr);
}

}  // namespace
