// Shell sessions and configuration-file locks, under one lock.
#include "tools/clis/clis_sessions.h"

#include <errno.h>
#include <signal.h>

#include "cli_common/cli_result.h"

namespace {

// Cuts after the last slash: in "/dev/pts/3" that is position 8, which leaves "3". A name without
// a slash comes back whole.
std::string base_name(const std::string& tty) {
  size_t slash = tty.rfind('/');
  return slash == std::string::npos ? tty : tty.substr(slash + 1);
}

// A lock's process still runs (or belongs to another user, which also means it is there).
bool alive(uint32_t pid) { return pid != 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

bool clis_sessions_c::same_tty(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return a == b || base_name(a) == base_name(b);
}

// Keyed by the shell's SAP, so a second open from the same SAP replaces the first entry.
void clis_sessions_c::open(const clis_session_s& s) {
  std::lock_guard<std::mutex> g(lock_);
  sessions_[s.shell] = s;
}

void clis_sessions_c::close(quix_sap_t shell) {
  std::lock_guard<std::mutex> g(lock_);
  sessions_.erase(shell);
}

// The swap hands over the ended sessions and empties the list in one step under the lock, so each
// is delivered once.
std::vector<clis_session_s> clis_sessions_c::take_ended() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_session_s> out;
  out.swap(ended_);
  return out;
}

std::vector<clis_session_s> clis_sessions_c::list() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_session_s> out;
  for (const auto& s : sessions_) out.push_back(s.second);
  return out;
}

// The caller must hold lock_. The mutex is not recursive, so taking it again here would deadlock
// end().
void clis_sessions_c::release_tty(const std::string& tty) {
  for (auto it = locks_.begin(); it != locks_.end();) {
    it = same_tty(it->second.tty, tty) ? locks_.erase(it) : std::next(it);
  }
}

bool clis_sessions_c::end(const std::string& tty) {
  std::lock_guard<std::mutex> g(lock_);
  bool found = false;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (same_tty(it->second.tty, tty)) {
      // Kept for the shell thread, which collects it with take_ended() and tells the shell. The
      // session's modes belong to that thread and are not touched here.
      ended_.push_back(it->second);
      it = sessions_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (found) release_tty(tty);
  return found;
}

bool clis_sessions_c::lock(const clis_lock_s& l, clis_lock_s* holder) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = locks_.find(l.file);
  // A request is refused only when the holder's process is alive and the terminal or the pid
  // differs. Pid 40 on "3" may lock again from "/dev/pts/3", but pid 41 on the same terminal may
  // not.
  if (it != locks_.end() && alive(it->second.pid) &&
      !(same_tty(it->second.tty, l.tty) && it->second.pid == l.pid)) {
    *holder = it->second;
    return false;
  }
  // Grants a free file, renews the holder's own lock, or takes over one whose process is gone.
  locks_[l.file] = l;
  return true;
}

int clis_sessions_c::unlock(const std::string& file, const std::string& tty, uint32_t pid) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = locks_.find(file);
  if (it == locks_.end()) return CLI_ERR_INVALID_ARG;
  // Once the holder's process is gone, the terminal and pid are no longer compared, and any caller
  // can clear the lock.
  if (alive(it->second.pid) && !(same_tty(it->second.tty, tty) && it->second.pid == pid)) return CLI_ERR_GENERAL;
  locks_.erase(it);
  return 0;
}

std::vector<clis_lock_s> clis_sessions_c::locks() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<clis_lock_s> out;
  for (const auto& l : locks_) out.push_back(l.second);
  return out;
}
