// Where the transport's sockets live: the transport folder, one namespace folder in it per namespace, and the
// socket files of each SAP:
//
//     <transport folder>/<namespace>/<sap>       the data socket
//     <transport folder>/<namespace>/<sap>.ctl   the control socket
//     <transport folder>/<namespace>/.q<pid>.<n> the socket of a pending-count query while it waits
//
// The transport folder is the setting CLI_QUIX_DIR; by default /run/cli for root, $XDG_RUNTIME_DIR/cli for
// another user that has one, else /tmp/cli-<uid>. Both folders are created with mode 0700 when missing and
// checked at every bind: a real directory (not a symbolic link), owned by the process's effective user, with
// no access for group or others. A bind in a folder that fails the check is refused, so no other user can
// bind, send to or read from the SAPs of a namespace (their sockets are out of its reach). Only the parts
// below the transport folder are checked: the folders above it are the system's or the user's own choice.
//
// Names are changed under a lock on the namespace folder (flock), which every process of the user takes: a
// bind that finds a socket file whose holder died (a connect is refused) removes it and binds afresh; a live
// holder keeps its name (EADDRINUSE). An unbind removes only the files its handle created; when the process's
// last handle in the namespace goes, it also removes the files of holders that died, and the namespace folder
// when nothing else is left there.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/quix/quix_internal.h"

namespace quix {

namespace {

pthread_mutex_t g_ns_lock = PTHREAD_MUTEX_INITIALIZER;
ns_info* g_ns_list = nullptr;

// The transport folder of the settings into `out`; its length, or 0 when it does not fit or is not absolute.
size_t transport_dir(char* out, size_t size) {
  const char* set = getenv("CLI_QUIX_DIR");
  int n;
  if (set != nullptr && *set != '\0') {
    if (set[0] != '/') return 0;  // processes started in different folders would never meet
    n = snprintf(out, size, "%s", set);
  } else if (geteuid() == 0) {
    struct stat64 st;
    n = stat64("/run", &st) == 0 && S_ISDIR(st.st_mode) ? snprintf(out, size, "/run/cli")
                                                       : snprintf(out, size, "/tmp/cli-0");
  } else {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    n = xdg != nullptr && xdg[0] == '/' ? snprintf(out, size, "%s/cli", xdg)
                                        : snprintf(out, size, "/tmp/cli-%u", (unsigned)geteuid());
  }
  if (n <= 0 || (size_t)n >= size) return 0;
  // A trailing '/' would only double the separator.
  while (n > 1 && out[n - 1] == '/') out[--n] = '\0';
  return (size_t)n;
}

// Decimal form of a SAP into `out`; returns its length.
size_t put_sap(char* out, quix_sap_t sap) {
  char digits[12];
  size_t n = 0;
  uint32_t v = sap < 0 ? (uint32_t)(-(int64_t)sap) : (uint32_t)sap;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t len = 0;
  if (sap < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

// The leaf names of a SAP's sockets.
void leaf(char* out, quix_sap_t sap, bool ctl) {
  size_t n = put_sap(out, sap);
  if (ctl) {
    memcpy(out + n, ".ctl", 4);
    n += 4;
  }
  out[n] = '\0';
}

// A socket for a handle: datagram, close-on-exec, credentials on every message.
int handle_socket() {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int refuse(int err) {
  errno = err;
  return -1;
}

// Checks an open folder: 0, or -1 with errno ENOTDIR, or EACCES (another owner, or open to others). `path`
// names it in the report.
int dir_check(int fd, const char* path) {
  struct stat64 st;
  if (fstat64(fd, &st) != 0) return -1;
  static const char kKey = 0;
  if (!S_ISDIR(st.st_mode)) {
    report(&kKey, "quix: %s is not a directory: refusing to bind there", path);
    return refuse(ENOTDIR);
  }
  if (st.st_uid != geteuid()) {
    report(&kKey, "quix: %s belongs to user %u, not to user %u: refusing to bind there", path,
           (unsigned)st.st_uid, (unsigned)geteuid());
    return refuse(EACCES);
  }
  if ((st.st_mode & 077) != 0) {
    report(&kKey, "quix: %s has mode %03o, open to other users: refusing to bind there", path,
           (unsigned)(st.st_mode & 0777));
    return refuse(EACCES);
  }
  return 0;
}

// Opens the folder `name` under `at` (AT_FDCWD with an absolute path), creating it when missing, and checks it.
int dir_open(int at, const char* name, const char* path) {
  if (mkdirat(at, name, 0700) != 0 && errno != EEXIST) return -1;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    struct stat64 st;
    if (fstatat64(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      static const char kKey = 0;
      report(&kKey, "quix: %s is a symbolic link: refusing to bind there", path);
      e = ELOOP;
    }
    return refuse(e);
  }
  if (dir_check(fd, path) != 0) {
    int e = errno;
    close(fd);
    return refuse(e);
  }
  return fd;
}

// Opens the namespace folder of `ns` (creating the transport folder and it when missing), checks both, and
// locks it; retries when the folder was removed meanwhile. The locked descriptor, or -1 with errno.
int ns_dir_lock(const ns_info* ns) {
  char base[kPathMax];
  memcpy(base, ns->path, ns->dir_len);
  base[ns->dir_len] = '\0';
  for (int attempt = 0; attempt < 8; ++attempt) {
    int bfd = dir_open(AT_FDCWD, base, base);
    if (bfd < 0) return -1;
    int fd = dir_open(bfd, ns->name, ns->path);
    close(bfd);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
      int e = errno;
      close(fd);
      return refuse(e);
    }
    // The last handle of another process may have removed the empty folder before the lock came.
    struct stat64 st;
    if (fstat64(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  return refuse(ENOENT);
}

// Binds `fd` to the leaf `name` of the locked folder, taking the name over from a socket whose holder died.
int bind_leaf(int fd, const ns_info* ns, const char* name, uint64_t* dev, uint64_t* ino) {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  int n = snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", ns->path, name);
  if (n < 0 || (size_t)n >= sizeof addr.sun_path) return refuse(ENAMETOOLONG);
  const socklen_t len = (socklen_t)(offsetof(sockaddr_un, sun_path) + (size_t)n + 1);
  for (int attempt = 0;; ++attempt) {
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) break;
    if (errno != EADDRINUSE || attempt > 0) return -1;
    // Taken over only when it is a socket nobody receives on any more.
    struct stat64 st;
    if (lstat64(addr.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode)) return refuse(EADDRINUSE);
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return -1;
    int rc = connect(probe, reinterpret_cast<sockaddr*>(&addr), len);
    int e = errno;
    close(probe);
    if (rc == 0 || e != ECONNREFUSED) return refuse(EADDRINUSE);
    if (unlink(addr.sun_path) != 0 && errno != ENOENT) return -1;
    trace("quix: took over %s from a holder that is gone", addr.sun_path);
  }
  struct stat64 st;
  if (lstat64(addr.sun_path, &st) != 0) return -1;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return 0;
}

// Removes the leaf `name` of `ns` when it is still the file `dev`/`ino`.
void unlink_leaf(const ns_info* ns, const char* name, uint64_t dev, uint64_t ino) {
  char path[kPathMax + 16];
  snprintf(path, sizeof path, "%s/%s", ns->path, name);
  struct stat64 st;
  if (lstat64(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino) unlink(path);
}

// Removes the socket files of the locked folder that no live socket holds (a connect is refused).
void sweep_dead(int dir_fd, const ns_info* ns) {
  int fd = dup(dir_fd);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  int probe = -1;
  while (dirent64* e = readdir64(dir)) {
    if (e->d_type != DT_SOCK && e->d_type != DT_UNKNOWN) continue;
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    int n = snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", ns->path, e->d_name);
    if (n < 0 || (size_t)n >= sizeof addr.sun_path) continue;
    struct stat64 st;
    if (lstat64(addr.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (probe < 0) probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) break;
    if (connect(probe, reinterpret_cast<sockaddr*>(&addr), (socklen_t)(offsetof(sockaddr_un, sun_path) + n + 1)) == 0) {
      // Live: a fresh probe for the next one (a connected datagram socket cannot simply connect elsewhere).
      close(probe);
      probe = -1;
    } else if (errno == ECONNREFUSED) {
      unlink(addr.sun_path);
    }
  }
  if (probe >= 0) close(probe);
  closedir(dir);
}

}  // namespace

const ns_info* ns_current() {
  const char* name = getenv("CLI_QUIX_NAMESPACE");
  if (name == nullptr || *name == '\0') name = "cli";
  size_t len = strlen(name);
  // The namespace is one folder name: nothing that could reach out of the transport folder.
  if (len > kNsMax || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    errno = EINVAL;
    return nullptr;
  }
  char dir[kPathMax];
  size_t dir_len = transport_dir(dir, sizeof dir);
  if (dir_len == 0 || dir_len + 1 + len + kNameRoom > kPathMax) {
    const char* set = getenv("CLI_QUIX_DIR");
    errno = set != nullptr && *set != '\0' && set[0] != '/' ? EINVAL : ENAMETOOLONG;
    return nullptr;
  }
  pthread_mutex_lock(&g_ns_lock);
  for (ns_info* ns = g_ns_list; ns != nullptr; ns = ns->next) {
    if (ns->len == len && memcmp(ns->name, name, len) == 0 && ns->dir_len == dir_len &&
        memcmp(ns->path, dir, dir_len) == 0) {
      pthread_mutex_unlock(&g_ns_lock);
      return ns;
    }
  }
  ns_info* ns = static_cast<ns_info*>(calloc(1, sizeof(ns_info)));
  if (ns == nullptr) {
    pthread_mutex_unlock(&g_ns_lock);
    errno = ENOMEM;
    return nullptr;
  }
  memcpy(ns->name, name, len);
  ns->len = len;
  ns->dir_len = dir_len;
  ns->path_len = (size_t)snprintf(ns->path, sizeof ns->path, "%s/%s", dir, name);
  ns->next = g_ns_list;
  g_ns_list = ns;
  pthread_mutex_unlock(&g_ns_lock);
  return ns;
}

socklen_t make_addr(sockaddr_un* addr, const ns_info* ns, quix_sap_t sap, bool ctl) {
  // ns_current left room for the longest leaf.
  addr->sun_family = AF_UNIX;
  char* p = addr->sun_path;
  memcpy(p, ns->path, ns->path_len);
  p += ns->path_len;
  *p++ = '/';
  leaf(p, sap, ctl);
  p += strlen(p);
  return (socklen_t)(offsetof(sockaddr_un, sun_path) + (size_t)(p - addr->sun_path) + 1);
}

int names_bind(const ns_info* ns, quix_sap_t sap, int* fd, int* ctl_fd, bound_names* names) {
  int dir_fd = ns_dir_lock(ns);
  if (dir_fd < 0) return -1;
  char data_leaf[16], ctl_leaf[16];
  leaf(data_leaf, sap, false);
  leaf(ctl_leaf, sap, true);
  int data = handle_socket(), ctl = data >= 0 ? handle_socket() : -1;
  int rc = ctl >= 0 ? bind_leaf(data, ns, data_leaf, &names->dev[0], &names->ino[0]) : -1;
  if (rc == 0) {
    rc = bind_leaf(ctl, ns, ctl_leaf, &names->dev[1], &names->ino[1]);
    if (rc != 0) {
      int e = errno;
      unlink_leaf(ns, data_leaf, names->dev[0], names->ino[0]);
      errno = e;
    }
  }
  int e = errno;
  flock(dir_fd, LOCK_UN);
  if (rc != 0) {
    if (data >= 0) close(data);
    if (ctl >= 0) close(ctl);
    close(dir_fd);
    errno = e;
    return -1;
  }
  names->dir_fd = dir_fd;
  *fd = data;
  *ctl_fd = ctl;
  return 0;
}

void names_unbind(const ns_info* ns, quix_sap_t sap, bound_names* names, bool last) {
  if (names->dir_fd < 0) return;
  int saved = errno;
  flock(names->dir_fd, LOCK_EX);
  char name[16];
  leaf(name, sap, false);
  unlink_leaf(ns, name, names->dev[0], names->ino[0]);
  leaf(name, sap, true);
  unlink_leaf(ns, name, names->dev[1], names->ino[1]);
  if (last) {
    // Sockets left behind by processes that died go too; then the folder, which stays while live sockets are
    // there (binds of other processes wait for the lock meanwhile).
    sweep_dead(names->dir_fd, ns);
    rmdir(ns->path);
  }
  flock(names->dir_fd, LOCK_UN);
  close(names->dir_fd);
  names->dir_fd = -1;
  errno = saved;
}

int query_name_bind(int fd, const ns_info* ns, sockaddr_un* addr) {
  static std::atomic<unsigned> serials{0};
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  int n = snprintf(addr->sun_path, sizeof addr->sun_path, "%s/.q%d.%u", ns->path, (int)getpid(),
                   serials.fetch_add(1) % 100000u);
  if (n < 0 || (size_t)n >= sizeof addr->sun_path) return refuse(ENAMETOOLONG);
  const socklen_t len = (socklen_t)(offsetof(sockaddr_un, sun_path) + (size_t)n + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(addr), len) == 0) return 0;
  // A process of the same number that died while it waited for an answer left its name behind.
  if (errno != EADDRINUSE || unlink(addr->sun_path) != 0) return -1;
  return bind(fd, reinterpret_cast<sockaddr*>(addr), len);
}

}  // namespace quix
