// Number conversions of the kernel-event service for texts that users type: strict decimal, no sign, no white
// space, no trailing characters.
#ifndef PLATFORM_THREADS_WELO_STR_H
#define PLATFORM_THREADS_WELO_STR_H

#ifdef __cplusplus
extern "C" {
#endif

// Converts `text`, one to three decimal digits with a value of 0 to 255, into `*value`. 0 on success; -1 with
// errno EINVAL (and `*value` untouched) for a null or empty text, any other character, or a larger value.
int welo_str_to_uchar(const char* text, unsigned char* value);

#ifdef __cplusplus
}
#endif

#endif
