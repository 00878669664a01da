// Shared-database subscribers: the registry of refresh calls and the retry that runs them.
#include "platform/sdb/fsrv_sdb.h"

#include <errno.h>
#include <pthread.h>

#include "platform/im/im.h"
#include "platform/sysmgr/syserr.h"

namespace {

struct subscriber {
  fsrv_sdb_refresh_fn refresh;
  void* context;
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
subscriber g_subscribers[FSRV_SDB_SUBSCRIBERS_MAX];
int g_count = 0;

int find_locked(fsrv_sdb_refresh_fn refresh, void* context) {
  for (int i = 0; i < g_count; ++i) {
    if (g_subscribers[i].refresh == refresh && g_subscribers[i].context == context) return i;
  }
  return -1;
}

}  // namespace

extern "C" int fsrv_sdb_subscriber_register(fsrv_sdb_refresh_fn refresh, void* context) {
  if (refresh == nullptr) {
    errno = EINVAL;
    return -1;
  }
  pthread_mutex_lock(&g_lock);
  int result = 0;
  if (find_locked(refresh, context) < 0) {
    if (g_count == FSRV_SDB_SUBSCRIBERS_MAX) {
      errno = ENOSPC;
      result = -1;
    } else {
      g_subscribers[g_count++] = {refresh, context};
    }
  }
  pthread_mutex_unlock(&g_lock);
  return result;
}

extern "C" int fsrv_sdb_subscriber_unregister(fsrv_sdb_refresh_fn refresh, void* context) {
  pthread_mutex_lock(&g_lock);
  int i = find_locked(refresh, context);
  if (i >= 0) {
    for (; i + 1 < g_count; ++i) g_subscribers[i] = g_subscribers[i + 1];
    --g_count;
  }
  pthread_mutex_unlock(&g_lock);
  if (i < 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

extern "C" int fsrv_sdb_subscriber_retry_sharedb_init(fsrv_sdb_init_arg_t* arg) {
  if (arg == nullptr || arg->version != FSRV_SDB_INIT_VERSION) return (int)SYSERR_MAKE(SYSERR_FACILITY_FSRV, EINVAL);
  // The calls run outside the lock, so that a refresh may itself register or look up; the list is copied.
  pthread_mutex_lock(&g_lock);
  subscriber list[FSRV_SDB_SUBSCRIBERS_MAX];
  const int count = g_count;
  for (int i = 0; i < count; ++i) list[i] = g_subscribers[i];
  pthread_mutex_unlock(&g_lock);
  // The interface manager's table is the one view every process has: it is read again first.
  errno = 0;
  if (im_reload() != 0) {
    arg->status = FSRV_SDB_STATUS_FAILED;
    return (int)SYSERR_MAKE(SYSERR_FACILITY_FSRV, errno != 0 ? errno : EIO);
  }
  for (int i = 0; i < count; ++i) {
    errno = 0;
    if (list[i].refresh(list[i].context) != 0) {
      arg->status = FSRV_SDB_STATUS_FAILED;
      return (int)SYSERR_MAKE(SYSERR_FACILITY_FSRV, errno != 0 ? errno : EIO);
    }
  }
  arg->status = FSRV_SDB_STATUS_READY;
  return 0;
}
