// The interface manager's table: the interfaces of the table file and those registered by this process (see
// im.h). One lock guards both; every lookup first checks whether the file has changed and reads it again if so.
#include "platform/im/im.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "platform/hevel/msglog.h"
#include "platform/im/if_index.h"

namespace {

// What identifies one version of the table file.
struct file_version {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;

  bool operator==(const file_version& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
  }
};

struct table {
  std::mutex lock;
  // index -> ready, from the file's last good version and from this process's registrations
  std::map<uint32_t, bool> from_file;
  std::map<uint32_t, bool> registered;
  // The file's path and version that were last looked at (read or refused).
  std::string path;
  file_version seen;
  bool looked = false;
};

// Never destroyed: threads of the process may look interfaces up while it exits.
table& the_table() {
  static table* t = new table;
  return *t;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Parses one line into `out` (index, ready); false with the reason in `why` for a bad line. An empty or comment
// line gives true with index 0.
bool parse_line(char* line, uint32_t* index, bool* ready, std::string* why) {
  *index = 0;
  char* words[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  for (char* p = line; *p != '\0';) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') break;
    if (n == 0 && *p == '#') return true;
    if (n == 3) break;
    words[n++] = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    if (*p != '\0') *p++ = '\0';
  }
  if (n == 0) return true;
  if (n == 3) {
    *why = "more than a name and a state";
    return false;
  }
  if (if_index_from_name(words[0], index) != 0) {
    *why = std::string("unknown interface name '") + words[0] + "'";
    return false;
  }
  *ready = true;
  if (n == 2) {
    if (strcmp(words[1], "ready") == 0) {
      *ready = true;
    } else if (strcmp(words[1], "down") == 0) {
      *ready = false;
    } else {
      *why = std::string("unknown state '") + words[1] + "' (ready or down)";
      return false;
    }
  }
  return true;
}

// Reads the file into `out`. 0; -1 with errno (EINVAL with `why` and `line_no` for a bad line).
int read_file(const std::string& path, std::map<uint32_t, bool>* out, std::string* why, unsigned* line_no) {
  FILE* f = fopen(path.c_str(), "re");
  if (f == nullptr) return -1;
  int result = 0;
  char* line = nullptr;
  size_t cap = 0;
  *line_no = 0;
  while (getline(&line, &cap, f) >= 0) {
    ++*line_no;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    uint32_t index = 0;
    bool ready = true;
    if (!parse_line(line, &index, &ready, why)) {
      result = -1;
      break;
    }
    if (index == 0) continue;
    if (!out->emplace(index, ready).second) {
      *why = "an interface listed twice";
      result = -1;
      break;
    }
  }
  int read_error = ferror(f);
  free(line);
  fclose(f);
  if (result != 0) {
    errno = EINVAL;
    return -1;
  }
  if (read_error) {
    errno = EIO;
    return -1;
  }
  return 0;
}

file_version version_of(const std::string& path) {
  file_version v;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return v;
  v.exists = true;
  v.dev = st.st_dev;
  v.ino = st.st_ino;
  v.size = st.st_size;
  v.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return v;
}

// Brings the file entries up to date (lock held). `force` reads the file even when it looks unchanged.
int refresh_locked(table& t, bool force) {
  const char* setting = getenv(IM_TABLE_SETTING);
  std::string path = setting != nullptr ? setting : "";
  if (path.empty()) {
    t.from_file.clear();
    t.path.clear();
    t.looked = true;
    return 0;
  }
  file_version v = version_of(path);
  if (!force && t.looked && path == t.path && v == t.seen) return 0;
  t.path = path;
  t.seen = v;
  t.looked = true;
  if (!v.exists) {
    t.from_file.clear();
    errno = ENOENT;
    return -1;
  }
  std::map<uint32_t, bool> fresh;
  std::string why;
  unsigned line_no = 0;
  if (read_file(path, &fresh, &why, &line_no) != 0) {
    int err = errno;
    if (err == EINVAL) {
      omak_syslog(LOG_WARNING, "im: interface table %s refused, line %u: %s", path.c_str(), line_no, why.c_str());
    } else {
      t.from_file.clear();
    }
    errno = err;
    return -1;
  }
  t.from_file.swap(fresh);
  return 0;
}

// The entry of `index` (lock held): registrations win over the file. False when the table lacks it.
bool lookup_locked(table& t, uint32_t index, bool* ready) {
  refresh_locked(t, false);
  auto r = t.registered.find(index);
  if (r != t.registered.end()) {
    *ready = r->second;
    return true;
  }
  auto f = t.from_file.find(index);
  if (f != t.from_file.end()) {
    *ready = f->second;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

int im_register_if(const char* name, int ready) {
  uint32_t index;
  if (if_index_from_name(name, &index) != 0) return -1;
  table& t = the_table();
  std::lock_guard<std::mutex> hold(t.lock);
  try {
    t.registered[index] = ready != 0;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int im_unregister_if(const char* name) {
  uint32_t index;
  if (if_index_from_name(name, &index) != 0) return -1;
  table& t = the_table();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.registered.erase(index) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

void im_clear_registered(void) {
  table& t = the_table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.registered.clear();
}

int im_reload(void) {
  table& t = the_table();
  std::lock_guard<std::mutex> hold(t.lock);
  return refresh_locked(t, true);
}

uint32_t im_get_if_by_name(const char* name) {
  uint32_t index;
  if (name == nullptr || if_index_from_name(name, &index) != 0) return 0;
  table& t = the_table();
  std::lock_guard<std::mutex> hold(t.lock);
  bool ready;
  return lookup_locked(t, index, &ready) ? index : 0;
}

int im_is_if_ready(uint32_t if_index) {
  table& t = the_table();
  std::lock_guard<std::mutex> hold(t.lock);
  bool ready;
  if (!lookup_locked(t, if_index, &ready)) {
    errno = ENOENT;
    return -1;
  }
  return ready ? 0 : 1;
}

const char* im_get_if_name(uint32_t if_index) {
  static thread_local char name[IF_INDEX_NAME_MAX];
  table& t = the_table();
  bool ready;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (!lookup_locked(t, if_index, &ready)) return nullptr;
  }
  return snprintf_if_index(name, sizeof name, if_index) < 0 ? nullptr : name;
}

int im_get_ifindex_name(uint32_t if_index, char* buf, size_t size) { return snprintf_if_index(buf, size, if_index); }

}  // extern "C"
