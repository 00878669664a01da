// Reversible password encodings: the key file, SipHash-2-4 as the keyed function, and the encoded form.
#include "platform/threads/welo_crypt.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- SipHash-2-4 (Aumasson and Bernstein), over little-endian words on every host ----

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Starts at the highest byte, so p[0] ends up in the lowest eight bits whatever the host's byte
// order; eight bytes must be readable at p.
inline uint64_t load_le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct sip_key {
  uint64_t k0, k1;
};

// Takes whole 8-byte words first, then one final word that is mixed in even when no bytes are left
// over. The result must stay the same across builds, since stored passwords depend on it.
uint64_t siphash(const sip_key& key, const unsigned char* in, size_t length) {
  uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
  uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
  uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
  uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
  auto round = [&]() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const size_t whole = length - length % 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = load_le64(in + i);
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  // The top byte carries the length modulo 256, the lower bytes the remainder. For 11 bytes, whole
  // is 8, the last three bytes fill bits 0 to 23 and 11 goes into bits 56 to 63.
  uint64_t last = (uint64_t)(length & 0xff) << 56;
  for (size_t i = 0; i < length % 8; ++i) last |= (uint64_t)in[whole + i] << (8 * i);
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// ---- the key ----

const size_t kKeyFileMax = 4096;
const size_t kKeyMin = 16;
const size_t kNewKeyBytes = 32;

// The key file's path into `path`; false when it cannot be built.
bool key_path(char* path, size_t size, bool* is_default) {
  const char* set = getenv(WELO_KEY_FILE_SETTING);
  *is_default = set == nullptr || *set == '\0';
  // snprintf returns the length it needed, so a path that would be cut short is reported as a
  // failure rather than used.
  if (!*is_default) return snprintf(path, size, "%s", set) < (int)size;
  const char* home = getenv("HOME");
  if (home == nullptr || *home == '\0') {
    struct passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (home == nullptr) {
    errno = ENOENT;
    return false;
  }
  return snprintf(path, size, "%s/.cli/password.key", home) < (int)size;
}

// Creates the key file at `path` with a new random key: written to a private temporary file first, then linked
// to its name, so that a process that races us either finds the whole key or makes the link itself.
bool create_key_file(const char* path, bool make_folder) {
  if (make_folder) {
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", path);
    char* slash = strrchr(folder, '/');
    if (slash != nullptr && slash != folder) {
      *slash = '\0';
      // Makes just the last folder of the path, and one that is already there is fine. load_key
      // asks for this only with the default path, so a folder named by the setting must exist.
      if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
    }
  }
  unsigned char raw[kNewKeyBytes];
  if (getrandom(raw, sizeof raw, 0) != (ssize_t)sizeof raw) return false;
  // Holds 64 digits, a newline and one spare byte. Each snprintf writes two digits and a NUL that
  // the next one overwrites; the newline replaces the last NUL, and 65 bytes go to the file.
  char hex[2 * kNewKeyBytes + 2];
  for (size_t i = 0; i < sizeof raw; ++i) snprintf(hex + 2 * i, 3, "%02x", raw[i]);
  hex[2 * kNewKeyBytes] = '\n';
  explicit_bzero(raw, sizeof raw);

  char temp[PATH_MAX + 32];
  snprintf(temp, sizeof temp, "%s.%ld.tmp", path, (long)getpid());
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    explicit_bzero(hex, sizeof hex);
    return false;
  }
  ssize_t w = write(fd, hex, 2 * kNewKeyBytes + 1);
  explicit_bzero(hex, sizeof hex);
  bool ok = w == (ssize_t)(2 * kNewKeyBytes + 1) && fsync(fd) == 0;
  close(fd);
  // link never replaces an existing file, whereas rename would, and texts encoded under the
  // replaced key could no longer be decoded. EEXIST means another process was first; that counts
  // as success, because load_key then opens the path and reads the winner's key.
  if (ok && link(temp, path) != 0 && errno != EEXIST) ok = false;
  // Keeps the errno of the failed step, which unlink could overwrite.
  int saved = errno;
  unlink(temp);
  errno = saved;
  return ok;
}

// Reads the key and derives the SipHash key from it.
bool load_key(sip_key* key) {
  char path[PATH_MAX];
  bool is_default = false;
  if (!key_path(path, sizeof path, &is_default)) return false;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (!create_key_file(path, is_default)) return false;
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st;
  // Checks the open descriptor, not the path, so the file examined is the one read. Mode 0600
  // passes, while 0640 leaves a bit under 077 and is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    errno = EACCES;
    return false;
  }
  unsigned char text[kKeyFileMax];
  ssize_t n = read(fd, text, sizeof text);
  close(fd);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  // Trailing line ends are already stripped, so a key with or without a final newline is the same
  // key. A failed read gives -1 and is refused here too.
  if (n < (ssize_t)kKeyMin) {
    explicit_bzero(text, sizeof text);
    errno = EINVAL;
    return false;
  }
  // Two fixed keys that differ hash the same text into two different halves. The file's bytes are
  // used as they stand: a generated key counts as 64 characters, not as 32 decoded bytes.
  const sip_key derive0 = {0x636c692d6b657930ULL, 0};
  const sip_key derive1 = {0x636c692d6b657931ULL, 0};
  key->k0 = siphash(derive0, text, (size_t)n);
  key->k1 = siphash(derive1, text, (size_t)n);
  explicit_bzero(text, sizeof text);
  return true;
}

// ---- the encoded form ----

const size_t kCheckBytes = 2;
const size_t kSaltMax = 4;

// Any type but 7 gets 4 bytes, so callers check known_type first. No result may exceed kSaltMax,
// which sizes the buffers.
size_t salt_bytes(int type) { return type == WELO_PASSWORD_TYPE_7 ? 1 : 4; }

// XORs `data` with the keystream of (type, salt).
void apply_keystream(const sip_key& key, int type, const unsigned char* salt, size_t salt_len, unsigned char* data,
                     size_t length) {
  unsigned char block_in[1 + kSaltMax + 4];
  block_in[0] = (unsigned char)type;
  memcpy(block_in + 1, salt, salt_len);
  // Each 8-byte block gets its own counter. For 20 bytes the counters are 0, 1 and 2, and the last
  // block uses 4 of its 8 stream bytes. Applying the same stream twice restores the data, so
  // encoding and decoding share this function.
  for (size_t i = 0; i < length; i += 8) {
    const uint32_t counter = (uint32_t)(i / 8);
    for (int b = 0; b < 4; ++b) block_in[1 + salt_len + b] = (unsigned char)(counter >> (8 * b));
    uint64_t stream = siphash(key, block_in, 1 + salt_len + 4);
    for (size_t j = 0; j < 8 && i + j < length; ++j) data[i + j] ^= (unsigned char)(stream >> (8 * j));
  }
  explicit_bzero(block_in, sizeof block_in);
}

// The check value of (type, salt, cipher text), under a key of its own drawn from the key.
uint16_t check_value(const sip_key& key, int type, const unsigned char* salt, size_t salt_len,
                     const unsigned char* cipher, size_t length) {
  unsigned char in[1 + kSaltMax + WELO_CLEAR_MAX];
  in[0] = (unsigned char)type;
  memcpy(in + 1, salt, salt_len);
  memcpy(in + 1 + salt_len, cipher, length);
  // Differs from the keystream's key, so the check value is not output of the function that
  // produces the stream.
  const sip_key check_key = {key.k0 ^ 0x636865636b000000ULL, rotl(key.k1, 7)};
  return (uint16_t)siphash(check_key, in, 1 + salt_len + length);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `count` bytes of hex digits from `text` into `out`; false on a non-digit.
bool read_hex(const char* text, unsigned char* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = (unsigned char)(hi << 4 | lo);
  }
  return true;
}

void write_hex(char* out, const unsigned char* in, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0xf];
  }
}

bool known_type(int type) { return type == WELO_PASSWORD_TYPE_3 || type == WELO_PASSWORD_TYPE_7; }

}  // namespace

extern "C" int welo_decrypt(const char* text, int type, char* clear) {
  if (clear == nullptr) {
    errno = EINVAL;
    return -1;
  }
  clear[0] = '\0';
  if (text == nullptr || !known_type(type)) {
    errno = EINVAL;
    return -1;
  }
  const size_t salt_len = salt_bytes(type);
  // The scan stops at 527 digits, one more than the largest form counted here. That is odd, so an
  // overlong text fails the next test without being read to its end.
  const size_t digits = strnlen(text, 2 * (kSaltMax + WELO_CLEAR_MAX + kCheckBytes) + 1);
  // The second test must come before the subtraction, which would wrap around for a short text. A
  // five-byte password of type 7 has 2 * (1 + 5 + 2) = 16 digits, which gives a length of 5.
  if (digits % 2 != 0 || digits / 2 <= salt_len + kCheckBytes || digits / 2 - salt_len - kCheckBytes >= WELO_CLEAR_MAX) {
    errno = EINVAL;
    return -1;
  }
  const size_t length = digits / 2 - salt_len - kCheckBytes;
  unsigned char salt[kSaltMax], data[WELO_CLEAR_MAX], check[kCheckBytes];
  if (!read_hex(text, salt, salt_len) || !read_hex(text + 2 * salt_len, data, length) ||
      !read_hex(text + 2 * (salt_len + length), check, kCheckBytes)) {
    errno = EINVAL;
    return -1;
  }
  sip_key key;
  if (!load_key(&key)) return -1;
  int result = -1;
  const uint16_t want = check_value(key, type, salt, salt_len, data, length);
  // The check covers the cipher text, so a mismatch is found before anything is decoded. The high
  // byte comes first, as welo_encrypt writes it.
  if (((unsigned)check[0] << 8 | check[1]) == want) {
    apply_keystream(key, type, salt, salt_len, data, length);
    // A NUL inside would make the caller's string end early, so such a text is refused.
    if (memchr(data, '\0', length) == nullptr) {
      memcpy(clear, data, length);
      clear[length] = '\0';
      result = 0;
    }
  }
  explicit_bzero(data, sizeof data);
  explicit_bzero(&key, sizeof key);
  // Set after the wiping, and the same for a wrong check value as for an embedded NUL.
  if (result != 0) errno = EINVAL;
  return result;
}

extern "C" int welo_encrypt(const char* clear, int type, char* out, size_t size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (clear == nullptr || out == nullptr || !known_type(type)) {
    errno = EINVAL;
    return -1;
  }
  // The scan is bounded: a result of WELO_CLEAR_MAX means no NUL was found within the limit, and
  // the text is too long.
  const size_t length = strnlen(clear, WELO_CLEAR_MAX);
  if (length == 0 || length >= WELO_CLEAR_MAX) {
    errno = EINVAL;
    return -1;
  }
  const size_t salt_len = salt_bytes(type);
  // Five bytes as type 3 need 2 * (4 + 5 + 2) + 1 = 23 bytes.
  if (size < 2 * (salt_len + length + kCheckBytes) + 1) {
    errno = ERANGE;
    return -1;
  }
  unsigned char salt[kSaltMax];
  if (getrandom(salt, salt_len, 0) != (ssize_t)salt_len) return -1;
  sip_key key;
  if (!load_key(&key)) return -1;
  unsigned char data[WELO_CLEAR_MAX];
  memcpy(data, clear, length);
  apply_keystream(key, type, salt, salt_len, data, length);
  // Taken after the XOR, since welo_decrypt checks the cipher text before it decodes.
  const uint16_t check = check_value(key, type, salt, salt_len, data, length);
  const unsigned char check_bytes[kCheckBytes] = {(unsigned char)(check >> 8), (unsigned char)check};
  // Nothing can fail from here on, so a failed call leaves no partial encoding in the output.
  write_hex(out, salt, salt_len);
  write_hex(out + 2 * salt_len, data, length);
  write_hex(out + 2 * (salt_len + length), check_bytes, kCheckBytes);
  out[2 * (salt_len + length + kCheckBytes)] = '\0';
  explicit_bzero(data, sizeof data);
  explicit_bzero(&key, sizeof key);
  return 0;
}
