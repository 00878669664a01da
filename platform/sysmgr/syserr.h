// Platform error codes: the 32-bit words that platform calls return to say what failed and why, and their
// text. Layout:
//
//     bit 31       1: an error
//     bit 30       1: a status that is not an error (the end of a walk, say)
//     bits 27..16  the facility that returned the code (SYSERR_FACILITY_*)
//     bits 15..12  0
//     bits 11..0   the detail; for an error, the errno value that caused it
//
// 0 is success. So the code 0x81710002 is an error of facility 0x171 caused by ENOENT, and 0x40480003 is
// status 3 of facility 0x048.
#ifndef PLATFORM_SYSMGR_SYSERR_H
#define PLATFORM_SYSMGR_SYSERR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SYSERR_ERROR 0x80000000u
#define SYSERR_STATUS 0x40000000u

// Facilities of the platform.
#define SYSERR_FACILITY_SDB 0x048u     // shared database
#define SYSERR_FACILITY_OUTPUT 0x171u  // command output
#define SYSERR_FACILITY_FSRV 0x172u    // shared database client (subscriber) set-up

// The error code of `facility` for the errno value `error` (its low 12 bits).
#define SYSERR_MAKE(facility, error) \
  (SYSERR_ERROR | (((uint32_t)(facility) & 0xfffu) << 16) | ((uint32_t)(error) & 0xfffu))
// The status code `detail` of `facility`.
#define SYSERR_MAKE_STATUS(facility, detail) \
  (SYSERR_STATUS | (((uint32_t)(facility) & 0xfffu) << 16) | ((uint32_t)(detail) & 0xfffu))

// The parts of a code.
#define SYSERR_FACILITY(code) (((uint32_t)(code) >> 16) & 0xfffu)
#define SYSERR_DETAIL(code) ((uint32_t)(code) & 0xfffu)

// The text of a platform error code, for traces and logs: "Success" for 0; for an error "<facility>: <text of
// its errno value>"; for a status of the shared database "shared database: " and its sdb_strerror text; for
// another status "<facility>: status <detail>"; any other word "unknown code 0x<code>". A
// facility the platform does not know is named "facility 0x<number>". The text lies in a buffer of the calling
// thread that its next call overwrites; never null.
const char* syserr2str(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
