// Texts of the platform's error codes: the statuses its services answer (the shared database's 0x4048xxxx
// family) and plain errno values.
#ifndef PLATFORM_SYSMGR_SYSERR_H
#define PLATFORM_SYSMGR_SYSERR_H

#ifdef __cplusplus
extern "C" {
#endif

// The text of `code`: a shared-database status by its own text, a positive errno value by strerror's, anything
// else as "unknown error 0x%x". The text lies in storage of the calling thread that its next call may
// overwrite. Never null.
const char* syserr2str(int code);

#ifdef __cplusplus
}
#endif

#endif
