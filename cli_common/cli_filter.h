// filter_c: the output filter that a process hands to the request calls when it shows the output of a command it
// sends to a component on its own terminal, through a pager or a pipe of filter commands. The base class names
// the terminal in the request (CLI_FILTER_NAME_FIELD, which makes the component stream its output instead of
// returning it as a short error string), receives the reply, and keeps the list of filter command lines with a
// default pager. Running the filter commands is left to derived classes, through the three virtual operations
// that do nothing here.
//
// The virtual operations are declared in slot order - destructor (complete, deleting), setup, receive,
// m_exec_cmd_list, m_wait_cmd_list, m_cmd_list_last_pid - and that order must stay: components built against
// the library call them through the table.
//
// A filter is used by one thread at a time.
#ifndef CLI_COMMON_CLI_FILTER_H
#define CLI_COMMON_CLI_FILTER_H

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_string_array.h"

// A record that a derived filter keeps in its filter's entry list (a child process it started, a pipe end, ...).
// Entries are heap objects (malloc_c's operator new); the virtual destructor lets the list delete an entry of
// any derived kind.
class filter_entry_c : public malloc_c {
 public:
  virtual ~filter_entry_c() = default;
};

class filter_c {
 public:
  // The pager used when no filter command was set; its two "%d" are the terminal's lines and columns, filled
  // in by whoever runs it.
  static constexpr const char* kDefaultPager = "less -d -E -Z%d -Y%d -Ps--More--";

  // The terminal name is that of standard output (empty when standard output is not a terminal); both lists
  // empty, the entry list owning nothing.
  filter_c();
  filter_c(const filter_c&) = delete;
  filter_c& operator=(const filter_c&) = delete;
  // Releases both lists (the entry list as its ownership then says) and the terminal name.
  virtual ~filter_c();

  // Names the terminal in `msg` (set CLI_FILTER_NAME_FIELD), reading standard output's terminal name again when
  // none was known. 1; 0 when standard output is not a terminal (nothing is set) or the field cannot be set.
  virtual int setup(msg_c& msg);
  // Receives the reply to the request into `msg`: queue.receive(&msg, 0, null), whose result it returns.
  // `name` (the command sent) is for derived filters.
  virtual int receive(msg_que_c& queue, msg_c& msg, const char* name);
  // Starts, waits for, and names the last process of, the filter commands. The base runs none: each returns 0.
  virtual int m_exec_cmd_list();
  virtual int m_wait_cmd_list();
  virtual int m_cmd_list_last_pid();

  // Empties the filter command list, then copies the entries of `list` into it. When a copy cannot be made the
  // list stays empty.
  void set_filter_cmd_list(const string_array_c& list);
  // The filter command list; when it is empty, kDefaultPager is added to it first (unless that copy cannot be
  // made: the list is then returned empty).
  string_array_c* get_filter_cmd_list();

  // The terminal name: "" while none is known.
  const char* terminal_name() const { return terminal_name_.c_str(); }

 protected:
  // The entry list of derived filters, and what deleting its entries does: 0 nothing (the default; the
  // entries belong to someone else), 1 destroy them (delete), 2 only release their memory (malloc_c::free,
  // for entries that own nothing). The mode may change while the filter lives; the destructor honours the
  // mode it finds.
  array<filter_entry_c*, 0>& entries() { return entries_; }
  void set_entry_ownership(unsigned mode) { entries_.set_ownership(mode); }

 private:
  // Reads the terminal name of standard output into terminal_name_ (left as it was when there is none).
  void read_terminal_name();

  // Output terminal
  string_c terminal_name_;
  // Filter command lines
  string_array_c filter_cmd_list_;
  // Entries of derived filters
  array<filter_entry_c*, 0> entries_;
};

#endif
