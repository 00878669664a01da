// The shell sessions of the CLI server and the configuration-file locks they hold, shared by the shell thread
// (which opens and closes sessions) and the request handlers (which lock, unlock and end sessions at the
// request of components).
//
// A terminal is named by its device path ("/dev/pts/3") in a session and by its base name ("3") in a lock
// request; either names it here. A lock belongs to a terminal and the process that asked for it; it is granted
// when the file is free, when the same terminal and process hold it already, or when its holder is a process
// that is gone (a lock is never left behind by a crash). Only the holder's terminal and process release it,
// and ending a session releases the locks of its terminal.
#ifndef TOOLS_CLIS_CLIS_SESSIONS_H
#define TOOLS_CLIS_CLIS_SESSIONS_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/quix/quix.h"

struct clis_lock_s {
  std::string file;
  std::string tty;
  std::string component;
  std::string user;
  uint32_t pid = 0;
};

struct clis_session_s {
  quix_sap_t shell = 0;  // the shell's SAP
  std::string tty;       // "" for a session without a terminal
  std::string user;
  std::string id;
};

class clis_sessions_c {
 public:
  // ---- sessions (the shell thread) ----
  void open(const clis_session_s& s);
  void close(quix_sap_t shell);
  // The sessions that were ended by request since the last call; they are forgotten.
  std::vector<clis_session_s> take_ended();
  std::vector<clis_session_s> list() const;

  // ---- requests ----
  // Ends every session on `tty` (and releases the locks of that terminal). False when no session is on it.
  bool end(const std::string& tty);
  // Locks `file` for `l` (see the file comment). True when granted; otherwise false with the holder in `holder`.
  bool lock(const clis_lock_s& l, clis_lock_s* holder);
  // Releases `file` held by `tty` and `pid`. 0; -6 when it is not locked; -500 when another terminal or
  // process holds it (nothing changes).
  int unlock(const std::string& file, const std::string& tty, uint32_t pid);
  std::vector<clis_lock_s> locks() const;

  // Whether the terminals `a` and `b` are one (by path or base name; an empty name is no terminal).
  static bool same_tty(const std::string& a, const std::string& b);

 private:
  void release_tty(const std::string& tty);

  mutable std::mutex lock_;
  std::map<quix_sap_t, clis_session_s> sessions_;
  std::vector<clis_session_s> ended_;
  std::map<std::string, clis_lock_s> locks_;
};

#endif
