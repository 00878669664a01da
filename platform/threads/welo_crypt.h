// Reversible password encodings of the platform: the encrypted password types 3 and 7 that configuration
// lines carry ("password 7 <text>"), with the encoder that produces them and the decoder that gives the clear
// text back to the component that needs it.
//
// The encoding is keyed. The key is the content of the key file named by the setting CLI_PASSWORD_KEY_FILE
// (default: password.key in the folder .cli of the user's home folder); a missing key file is created on first
// use with 32 random bytes (as 64 hex digits), readable by its owner only. A key file that others may read or
// write, that is a symbolic link, or that holds fewer than 16 bytes is refused. Every process of a device that
// shares the key file reads what the others wrote.
//
// Encoded form, upper-case hex digits throughout: the salt (1 byte for type 7, 4 bytes for type 3, random per
// encoding), the clear text XORed with a keystream drawn from the key, the type and the salt (SipHash-2-4 in
// counter mode), then a 2-byte check value over type, salt and cipher text, so that a text encoded under
// another key or damaged on the way is refused rather than decoded into garbage. Clear texts hold 1 to
// WELO_CLEAR_MAX - 1 bytes and no NUL.
//
// Every buffer that held key material or clear text inside these calls is wiped before they return.
#ifndef PLATFORM_THREADS_WELO_CRYPT_H
#define PLATFORM_THREADS_WELO_CRYPT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bytes welo_decrypt may write, the NUL included.
#define WELO_CLEAR_MAX 257

// The password types these calls know.
#define WELO_PASSWORD_TYPE_3 3
#define WELO_PASSWORD_TYPE_7 7

// Setting that names the key file.
#define WELO_KEY_FILE_SETTING "CLI_PASSWORD_KEY_FILE"

// Decodes `text`, encoded as password `type` (3 or 7), into `clear` (at most WELO_CLEAR_MAX bytes, NUL
// included). 0 on success; -1 with errno EINVAL when `type` is not 3 or 7 or `text` is not such an encoding
// under this key (`clear` then holds ""), or with the errno of the key file when the key cannot be had.
int welo_decrypt(const char* text, int type, char* clear);

// Encodes `clear` as password `type` (3 or 7) into `out` (`size` bytes, NUL included). 0 on success; -1 with
// errno EINVAL for another type or a clear text that is empty or longer than WELO_CLEAR_MAX - 1, ERANGE when
// `out` is too small (it then holds ""), or the errno of the key file.
int welo_encrypt(const char* clear, int type, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
