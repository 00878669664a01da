// Password encodings: round trips of both types, what a key change, a damaged text or a wrong type gives, and
// which key files are taken, refused or created.
#include "platform/threads/welo_crypt.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/unit/support/process.h"

namespace {

// Points the key file setting at a file of a private folder for the test's life.
class WeloCrypt : public ::testing::Test {
 protected:
  // Only the path is set. No file exists until a test writes one or the first encoding creates it.
  void SetUp() override {
    key_ = dir_.path() + "/password.key";
    setenv(WELO_KEY_FILE_SETTING, key_.c_str(), 1);
  }
  void TearDown() override { unsetenv(WELO_KEY_FILE_SETTING); }

  void write_key(const std::string& path, const std::string& text, mode_t mode = 0600) {
    // The mode given to open counts only when the file is created, so an old file has to go first.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    // The umask may have taken bits away at creation: under 022, a wanted 0602 becomes 0600, and
    // the case that needs a file writable by others would test nothing.
    fchmod(fd, mode);
    close(fd);
  }

  std::string encode(const std::string& clear, int type) {
    // Two digits for each byte of salt, text and check, plus the NUL. With WELO_CLEAR_MAX at 257
    // that is 2 * 263 + 1 = 527.
    char out[2 * (4 + WELO_CLEAR_MAX + 2) + 1];
    EXPECT_EQ(welo_encrypt(clear.c_str(), type, out, sizeof out), 0) << strerror(errno);
    return out;
  }

  // The decoding's result and clear text, errno when it failed.
  struct decoded {
    int rc;
    int error;
    std::string clear;
  };
  decoded decode(const std::string& text, int type) {
    char clear[WELO_CLEAR_MAX];
    // Filled with a visible letter, so that an empty clear text after a failure proves that
    // welo_decrypt wrote the terminator itself.
    memset(clear, 'x', sizeof clear);
    errno = 0;
    int rc = welo_decrypt(text.c_str(), type, clear);
    return {rc, rc == 0 ? 0 : errno, clear};
  }

  cli_test::temp_dir dir_;
  std::string key_;
};

TEST_F(WeloCrypt, BothTypesGiveTheClearTextBack) {
  // 256 bytes, the longest text that fits the decoder's buffer together with its NUL.
  const std::string longest(WELO_CLEAR_MAX - 1, 'p');
  for (int type : {WELO_PASSWORD_TYPE_7, WELO_PASSWORD_TYPE_3}) {
    for (const std::string& clear : {std::string("a"), std::string("s3cr3t with blanks"), longest}) {
      std::string text = encode(clear, type);
      // Even the one-letter text "a" cannot turn up by chance, because the digits are upper case.
      EXPECT_EQ(text.find(clear), std::string::npos);
      EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
      decoded d = decode(text, type);
      EXPECT_EQ(d.rc, 0) << "type " << type << " length " << clear.size();
      EXPECT_EQ(d.clear, clear);
    }
  }
}

TEST_F(WeloCrypt, EachEncodingOfOneTextDiffersAndAllDecode) {
  std::string a = encode("same", WELO_PASSWORD_TYPE_3), b = encode("same", WELO_PASSWORD_TYPE_3);
  EXPECT_NE(a, b);
  // Both texts decode under the same key, so whatever makes them differ has to travel in the text
  // itself.
  EXPECT_EQ(decode(a, WELO_PASSWORD_TYPE_3).clear, "same");
  EXPECT_EQ(decode(b, WELO_PASSWORD_TYPE_3).clear, "same");
}

TEST_F(WeloCrypt, TextsThatAreNoEncodingUnderThisKeyAreRefused) {
  const std::string good = encode("hunter2", WELO_PASSWORD_TYPE_7);
  std::string flipped = good;
  // Digits 0 and 1 are the salt and 2 and 3 the first text byte, so this changes the second text
  // byte and leaves salt and check as they were.
  flipped[4] = flipped[4] == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::string text;
    int type;
  } cases[] = {
      {"a changed digit", flipped, WELO_PASSWORD_TYPE_7},
      {"the other type", good, WELO_PASSWORD_TYPE_3},
      {"an unknown type", good, 5},
      {"a cut text", good.substr(0, good.size() - 2), WELO_PASSWORD_TYPE_7},
      {"an odd length", good.substr(1), WELO_PASSWORD_TYPE_7},
      {"no hex digits", "zz" + good.substr(2), WELO_PASSWORD_TYPE_7},
      {"salt and check only", good.substr(0, 2) + good.substr(good.size() - 4), WELO_PASSWORD_TYPE_7},
      {"the empty text", "", WELO_PASSWORD_TYPE_7},
  };
  // The good text has 20 digits. The cut one keeps 18, the odd one 19, and salt with check alone
  // 6, which leaves no text byte. Each refusal must look the same to the caller: -1, EINVAL and an
  // empty clear text.
  for (const auto& c : cases) {
    decoded d = decode(c.text, c.type);
    EXPECT_EQ(d.rc, -1) << c.what;
    EXPECT_EQ(d.error, EINVAL) << c.what;
    EXPECT_EQ(d.clear, "") << c.what;
  }
}

TEST_F(WeloCrypt, AnotherKeyDoesNotDecode) {
  write_key(key_, "first key of sixteen bytes or more\n");
  const std::string text = encode("hunter2", WELO_PASSWORD_TYPE_7);
  // The key file is replaced between two calls of one process, so a key remembered from the first
  // call would make the next check fail.
  write_key(key_, "second key of sixteen bytes or more\n");
  EXPECT_EQ(decode(text, WELO_PASSWORD_TYPE_7).error, EINVAL);
  // With the first key back the same text decodes, which shows that the refusal came from the key
  // and not from the text.
  write_key(key_, "first key of sixteen bytes or more\n");
  EXPECT_EQ(decode(text, WELO_PASSWORD_TYPE_7).clear, "hunter2");
}

TEST_F(WeloCrypt, AMissingKeyFileIsCreatedPrivateAndKept) {
  // No key file exists yet; this encoding has to create it.
  const std::string text = encode("hunter2", WELO_PASSWORD_TYPE_3);
  struct stat st;
  ASSERT_EQ(stat(key_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 65);  // 64 hex digits and a newline
  // Decoding works only if the created key is read again and not replaced by a new one.
  EXPECT_EQ(decode(text, WELO_PASSWORD_TYPE_3).clear, "hunter2");
}

TEST_F(WeloCrypt, KeyFilesOthersCouldReadOrSwapAreRefused) {
  const std::string link = dir_.path() + "/link.key", real = dir_.path() + "/real.key";
  // The target is a good key file with mode 0600, so the link alone can be the reason for the
  // refusal.
  write_key(real, "a key of sixteen bytes or more");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  const struct {
    const char* what;
    std::string path, text;
    mode_t mode;
    int error;
  } cases[] = {
      {"readable by the group", key_, "a key of sixteen bytes or more", 0640, EACCES},
      {"writable by others", key_, "a key of sixteen bytes or more", 0602, EACCES},
      {"shorter than 16 bytes", key_, "short key\n", 0600, EINVAL},
      {"a symbolic link", link, "", 0, ELOOP},
  };
  for (const auto& c : cases) {
    // Mode 0 marks the link's row. Writing there would unlink the link and put a regular file in
    // its place.
    if (c.mode != 0) write_key(c.path, c.text, c.mode);
    setenv(WELO_KEY_FILE_SETTING, c.path.c_str(), 1);
    char out[64];
    errno = 0;
    EXPECT_EQ(welo_encrypt("hunter2", WELO_PASSWORD_TYPE_7, out, sizeof out), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
}

TEST_F(WeloCrypt, EncodingRefusesWhatItCannotHold) {
  char out[64];
  const std::string too_long(WELO_CLEAR_MAX, 'p');
  const struct {
    const char* what;
    const char* clear;
    int type;
    size_t size;
    int error;
  } cases[] = {
      {"an empty text", "", WELO_PASSWORD_TYPE_7, sizeof out, EINVAL},
      {"a text of 257 bytes", too_long.c_str(), WELO_PASSWORD_TYPE_7, sizeof out, EINVAL},
      {"type 5", "hunter2", 5, sizeof out, EINVAL},
      // 1 salt byte, 7 text bytes, 2 check bytes: 20 digits and the NUL.
      {"one byte short", "hunter2", WELO_PASSWORD_TYPE_7, 20, ERANGE},
  };
  for (const auto& c : cases) {
    // Old content in the buffer shows that a refused encoding empties it, so a caller cannot take
    // a stale text for a result.
    strcpy(out, "old");
    errno = 0;
    EXPECT_EQ(welo_encrypt(c.clear, c.type, out, c.size), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    EXPECT_STREQ(out, "") << c.what;
  }
  // The exact fit: 2 * (1 + 7 + 2) digits and the NUL make 21.
  EXPECT_EQ(welo_encrypt("hunter2", WELO_PASSWORD_TYPE_7, out, 21), 0);
  EXPECT_EQ(strlen(out), 20u);
}

}  // namespace
