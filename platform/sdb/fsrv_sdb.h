// Shared-database subscribers: the parts of a process that keep a view of shared-database content register a
// refresh call here (the interface manager's table of interfaces is always refreshed, first), and a caller
// that finds a view stale - an interface it was told about is not ready yet - asks for every view to be set up
// again with fsrv_sdb_subscriber_retry_sharedb_init before it looks once more.
//
// Every call may be made from any thread; the refresh calls run on the thread that asks for the retry, one
// after another, in the order they were registered.
#ifndef PLATFORM_SDB_FSRV_SDB_H
#define PLATFORM_SDB_FSRV_SDB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The argument record of a retry: the caller sets the version word, the call fills the status word.
typedef struct fsrv_sdb_init_arg_s {
  uint32_t version;  // FSRV_SDB_INIT_VERSION
  uint32_t status;   // FSRV_SDB_STATUS_*
} fsrv_sdb_init_arg_t;

#define FSRV_SDB_INIT_VERSION 1u

// Status words.
#define FSRV_SDB_STATUS_READY 1u   // every subscriber refreshed its view
#define FSRV_SDB_STATUS_FAILED 2u  // a subscriber could not refresh (the others after it were not asked)

// Most subscribers a process may register.
#define FSRV_SDB_SUBSCRIBERS_MAX 16

// A subscriber's refresh: 0 when its view is up to date again, else -1 with errno set.
typedef int (*fsrv_sdb_refresh_fn)(void* context);

// Registers `refresh` with `context`. 0; -1 with errno EINVAL for a null call, ENOSPC when
// FSRV_SDB_SUBSCRIBERS_MAX are registered. Registering the same call and context again changes nothing.
int fsrv_sdb_subscriber_register(fsrv_sdb_refresh_fn refresh, void* context);
// Removes the registration of `refresh` with `context`; 0, or -1 with errno ENOENT when there is none.
int fsrv_sdb_subscriber_unregister(fsrv_sdb_refresh_fn refresh, void* context);

// Reads the interface manager's table again (im_reload), then runs every registered refresh. 0 with the status FSRV_SDB_STATUS_READY when all succeeded (also when none is
// registered); otherwise the platform error code (platform/sysmgr/syserr.h, facility SYSERR_FACILITY_FSRV) of
// the first failure's errno, with the status FSRV_SDB_STATUS_FAILED. A null record or one whose version is
// not FSRV_SDB_INIT_VERSION gives the code of EINVAL and is not written.
int fsrv_sdb_subscriber_retry_sharedb_init(fsrv_sdb_init_arg_t* arg);

#ifdef __cplusplus
}
#endif

#endif
