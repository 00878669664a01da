// filter_c: the terminal name in the request, the reply, and the filter command list with its default pager.
#include "cli_common/cli_filter.h"

#include <limits.h>
#include <unistd.h>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"

filter_c::filter_c() { read_terminal_name(); }

filter_c::~filter_c() = default;

void filter_c::read_terminal_name() {
  char name[PATH_MAX];
  // ttyname_r returns an error number, non-zero also when standard output is no terminal; the name
  // already held is then kept.
  if (ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) terminal_name_ = name;
}

int filter_c::setup(msg_c& msg) {
  // Standard output may have become a terminal since construction, hence the second try. Having
  // none is not traced, as it is an ordinary case.
  if (terminal_name_.length() == 0) read_terminal_name();
  if (terminal_name_.length() == 0) return 0;
  if (!msg.set(CLI_FILTER_NAME_FIELD, terminal_name_.c_str())) {
    cli_trace("dxc: Couldn't setup filter name %s", terminal_name_.c_str());
    return 0;
  }
  return 1;
}

int filter_c::receive(msg_que_c& queue, msg_c& msg, const char*) { return queue.receive(&msg, 0, nullptr); }

int filter_c::m_exec_cmd_list() { return 0; }

int filter_c::m_wait_cmd_list() { return 0; }

int filter_c::m_cmd_list_last_pid() { return 0; }

void filter_c::set_filter_cmd_list(const string_array_c& list) {
  // get_filter_cmd_list hands out this very list; passed back in, it would be emptied by the reset
  // before it could be copied.
  if (&list == &filter_cmd_list_) return;
  filter_cmd_list_.reset();
  if (list.count() > 0) filter_cmd_list_ = list;
}

string_array_c* filter_c::get_filter_cmd_list() {
  // The pager is stored in the list, so later calls find one entry and add no second.
  if (filter_cmd_list_.count() == 0) filter_cmd_list_.add(kDefaultPager);
  return &filter_cmd_list_;
}
