// The shell side of the CLI server: sessions keyed by the shell's SAP, each with its modes, and the server's
// own commands.
#include "tools/clis/clis_shell.h"

#include <pwd.h>

#include <algorithm>
#include <stdio.h>
#include <unistd.h>

#include <set>

#include "cli_common/cli_error.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "tools/common/cli_builtin_grammar.h"
#include "tools/common/cli_shell_protocol.h"

namespace {

// The user the server runs as: the transport takes messages only from that user, so it is every shell's.
std::string server_user() {
  // getpwuid gives null when the user has no entry. The numeric id then serves as the name, so a
  // session is never without a user.
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
}

void add_text(tlv_ptrs_c& items, const char* label, const std::string& text) { items.add_string(label, text.c_str()); }

void add_int(tlv_ptrs_c& items, const char* label, int value) { items.add(TLV_TYPE_INTEGER, label, &value, 4); }

}  // namespace

// `pos` is the offset of the error in `line`, or npos when there is no position, which is passed
// on as null. A larger offset is cut to the line's length: for "show" and 9 the pointer stands on
// the terminating zero at offset 4.
std::string clis_parse_error_text(const std::string& prompt, const std::string& line, size_t pos,
                                  const std::string& specific) {
  string_c out;
  const char* at = pos == std::string::npos ? nullptr : line.c_str() + std::min(pos, line.size());
  cli_get_error2(out, prompt.c_str(), line.c_str(), at, specific.c_str());
  return out.c_str();
}

// The grammar and its lock are dereferenced here, so both must be set in `state` before the shell
// is built. The lock is the one the request handlers take, which is what keeps their changes out
// of a running parse.
clis_shell_c::clis_shell_c(clis_state_s& state, shell_link_c& link, const std::string& host)
    : state_(state),
      grammar_(*state.grammar),
      grammar_lock_(*state.grammar_lock),
      parser_(*state.grammar),
      link_(link),
      host_(host) {}

// Serves the request, then those that were kept in kept_ in the meantime, in order of arrival. An
// entry is removed only after it has been served, because serve works on references into it.
// Serving one may add more, so the loop tests the queue anew each time.
void clis_shell_c::handle(const tlv_ptrs_c& request, quix_sap_t from) {
  serve(request, from);
  while (!kept_.empty()) {
    serve(kept_.front().items, kept_.front().from);
    kept_.pop_front();
  }
}

// Finishes on the shell side what clis_sessions_c::end began on a request: the shared entry is
// already gone, while the modes are still here. Components hear that the modes were left, the
// shell gets its last answer, and only then is the session erased, since done() still reads its
// prompt.
void clis_shell_c::end_sessions() {
  for (const clis_session_s& ended : state_.sessions->take_ended()) {
    auto it = sessions_.find(ended.shell);
    // The shell may have closed its session by itself before this ran, and then there is nothing
    // left to end.
    if (it == sessions_.end()) continue;
    notify_left(it->second->modes.frames(), std::vector<mode_frame_s>());
    // The shell reads this as the answer to whatever it sends next, and ends.
    done(ended.shell, it->second.get(), CLI_ERR_CANCELED, "% This session was ended at the request of a component",
         true);
    sessions_.erase(it);
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "clis", "session on %s ended by request", ended.tty.c_str());
  }
}

// Sorts a request by kind. Open comes first because it needs no session. Close and pager answers
// come before the check for a session, so when they arrive late they are dropped without an answer
// the shell does not expect.
void clis_shell_c::serve(const tlv_ptrs_c& request, quix_sap_t from) {
  std::string kind = shell_text(request, CLI_COMMAND_FIELD);
  if (kind == CLIS_SHELL_OPEN) {
    open(request, from);
    return;
  }
  auto it = sessions_.find(from);
  if (kind == CLIS_SHELL_CLOSE) {
    if (it != sessions_.end()) close(from);
    return;
  }
  if (kind == CLIS_SHELL_PAGER) return;  // an answer to output that no longer waits
  if (it == sessions_.end()) {
    cli_trace("dxc: shell request '%s' from SAP %d, which opened no session", kind.c_str(), from);
    done(from, nullptr, -9, "% No session: the shell must open one first");
    return;
  }
  if (kind == CLIS_SHELL_LINE) {
    line(*it->second, request, from);
  } else if (kind == CLIS_SHELL_HELP) {
    help(*it->second, request, from);
  } else if (kind == CLIS_SHELL_COMPLETE) {
    complete(*it->second, request, from);
  } else {
    cli_trace("dxc: unknown shell request '%s' from SAP %d", kind.c_str(), from);
    done(from, it->second.get(), -13, "% Unknown shell request");
  }
}

void clis_shell_c::open(const tlv_ptrs_c& request, quix_sap_t from) {
  // A SAP that opens again starts afresh. The old session goes through close, so components are
  // told about the modes it was in.
  if (sessions_.count(from)) close(from);
  auto s = std::make_unique<session_s>(grammar_);
  s->info.tty = shell_text(request, CLI_TTY_NAME_FIELD);
  s->info.user = server_user();
  s->info.session_id = "shell-" + std::to_string(from);
  // Moving the unique_ptr into the map does not move the session itself, so `raw` stays valid for
  // the rest of the function.
  session_s* raw = s.get();
  sessions_[from] = std::move(s);
  clis_session_s shared;
  shared.shell = from;
  shared.tty = raw->info.tty;
  shared.user = raw->info.user;
  shared.id = raw->info.session_id;
  state_.sessions->open(shared);
  done(from, raw, 0, "");
}

void clis_shell_c::close(quix_sap_t from) {
  auto it = sessions_.find(from);
  if (it == sessions_.end()) return;
  // The frames are read from the session, so the notices must go out before the erase. An empty
  // second list means that no mode is kept.
  notify_left(it->second->modes.frames(), std::vector<mode_frame_s>());
  state_.sessions->close(from);
  sessions_.erase(it);
}

// Runs one command line: parse, drop the modes below the one that read it, run the command, apply
// its effect on the modes, send the notices, answer. The order matters, because the notices
// compare the stack before and after, and the answer carries the new prompt.
void clis_shell_c::line(session_s& s, const tlv_ptrs_c& request, quix_sap_t from) {
  std::string text = shell_text(request, CLI_COMMAND_LINE_FIELD);
  size_t frame;
  parse_result_s r;
  {
    // The lock covers the parse only. A command that runs for long, or waits at the pager, must
    // not block components that change tokens and ranges.
    std::lock_guard<std::mutex> g(grammar_lock_);
    r = s.modes.parse(parser_, text, &frame);
  }
  if (r.code != CLI_PARSE_OK) {
    std::string prompt = s.info.tty.empty() ? "" : s.modes.prompt(host_);
    done(from, &s, r.code, clis_parse_error_text(prompt, text, r.error_pos, r.error_text));
    return;
  }
  // A line that parses but holds no command, such as an empty one, is answered with success and
  // leaves the modes alone.
  if (!r.command) {
    done(from, &s, 0, "");
    return;
  }
  // Copied before pop_to, since the modes it drops must also appear in the notices.
  std::vector<mode_frame_s> before = s.modes.frames();
  s.modes.pop_to(frame);
  std::string error;
  std::vector<parse_result_s> members;
  // Commands of component "clis" run here; the others go to their component. `members` is filled
  // by dispatch only and is used below when the command counts per member.
  int code = r.command->component == "clis" ? run_builtin(s, r, from, &error)
                                             : dispatch(s, r, text, from, &error, &members);
  // A failure the component did not explain is named by its code.
  if (code < 0 && error.empty()) error = std::string("% ") + cli_get_error_string(code);
  bool live = true;
  // Only a successful command may change the mode. `live` turns false when the command ends the
  // session.
  if (code == 0) live = s.modes.apply(r, frame, r.command->per_member ? &members : nullptr);
  // Taken over after apply, so the data lands on the frame that is current once the line is done.
  // The flag is cleared so that the next line does not attach the same data again.
  if (s.has_session_data) {
    s.modes.current().has_session_data = true;
    s.modes.current().session_data = s.session_data;
    s.has_session_data = false;
  }
  // Runs after a failed command too, because pop_to may already have left modes.
  notify_left(before, live ? s.modes.frames() : std::vector<mode_frame_s>());
  done(from, &s, code, error, !live);
  // `s` refers to the entry erased here, so the answer has to be sent first and nothing may use
  // `s` afterwards.
  if (!live) {
    state_.sessions->close(from);
    sessions_.erase(from);
  }
}

// Tells the registered components which modes were left. Frames are compared from the root until
// the first difference, and those beyond it count as left. Going from A/B to A/C keeps A and
// reports B.
void clis_shell_c::notify_left(const std::vector<mode_frame_s>& before, const std::vector<mode_frame_s>& after) {
  // Frames that `after` still has (the same mode, entered by the same command) were not left.
  size_t kept = 0;
  while (kept < before.size() && kept < after.size() && before[kept].mode == after[kept].mode &&
         before[kept].fq == after[kept].fq) {
    ++kept;
  }
  shell_link_c relay;
  bool bound = false;
  // Runs from the deepest frame outwards and stops above index 0, so the root mode is never
  // reported, even when the session ends. With three frames and one kept, `i` is 2 and then 1.
  for (size_t i = before.size(); i-- > std::max<size_t>(kept, 1);) {
    const grammar_mode_s* mode = before[i].mode;
    for (const clis_notifiee_s& n : state_.registry->notifiees(mode->name, mode->path)) {
      clis_component_s comp;
      // A notifiee may be known while its component is not registered. There is no SAP to send to,
      // so it is passed over.
      if (!state_.registry->find(n.component, &comp)) continue;
      // The relay is bound when the first notice is due and then reused, so a line that leaves no
      // watched mode costs no SAP.
      if (!bound && !(bound = relay.bind(QUIX_SAP_ANY, "clis notices"))) return;
      char name[256];
      snprintf(name, sizeof name, CLI_EXIT_CMD_FORMAT, n.mode.c_str());
      // A range mode is left by each of its members.
      size_t members = mode_stack_c::frame_members(before, i);
      // A frame without members gets a single notice with member -1. One with three members gets
      // three, numbered 0 to 2. A failed notice is traced and the others still go out.
      for (size_t m = 0; m < std::max<size_t>(members, 1); ++m) {
        tlv_ptrs_c items;
        int member = members ? static_cast<int>(m) : -1;
        if (!mode_stack_c::build_frame_items(before, i, name, &items, member) || !relay.send(comp.sap, items)) {
          cli_trace("dxc: %s not sent to %s", name, n.component.c_str());
        }
      }
    }
  }
}

int clis_shell_c::run_builtin(session_s& s, const parse_result_s& r, quix_sap_t from, std::string* error) {
  const std::string& name = r.command->name;
  // Nothing to do here: line() carries out the change of mode through modes.apply when it sees the
  // 0.
  if (name == CLIS_CMD_CONFIGURE || name == CLIS_CMD_EXIT || name == CLIS_CMD_END) return 0;
  std::string text;
  if (name == CLIS_CMD_SHOW_COMPONENTS) {
    text = show_components();
  } else if (name == CLIS_CMD_SHOW_SESSIONS) {
    text = show_sessions();
  } else if (name == CLIS_CMD_SHOW_INTERFACES) {
    text = show_interfaces();
  } else if (name == CLIS_CMD_SHOW_RUNNING) {
    text = state_.config->running(clis_running_options_s());
  } else if (name == CLIS_CMD_COPY_RUNNING) {
    std::string path;
    for (const parsed_item_s& item : r.items) {
      if (item.label == "<file>") path = item.value.c_str();
    }
    // Returns the result of apply_file as it is, without the paged output that the show commands
    // share.
    return apply_file(s, path, from, error);
  } else {
    *error = "% The server has no such command";
    return CLI_ERR_COMMAND_NOT_FOUND;
  }
  // The result is dropped on purpose: a user who quits the pager has not made the command fail.
  paged_output(from, text);
  return 0;
}

bool clis_shell_c::paged_output(quix_sap_t to, const std::string& text) {
  // Chunks end at a line's end; after each but the last the shell's pager says whether the user wants more.
  for (size_t at = 0; at < text.size();) {
    // Looks back from the chunk's limit for a newline. With a limit of 10 and the last newline at
    // 7, the chunk is characters 0 to 7 and the next starts at 8. When the newline found lies
    // before `at`, the line is longer than a chunk and is cut at the limit. Either way `end` is
    // beyond `at`, so the loop moves on.
    size_t end = at + kOutputChunk < text.size() ? text.rfind('\n', at + kOutputChunk) : std::string::npos;
    end = end == std::string::npos || end < at ? std::min(text.size(), at + kOutputChunk) : end + 1;
    output(to, text.substr(at, end - at));
    at = end;
    if (at < text.size() && !ask_pager(to)) return false;
  }
  return true;
}

std::string clis_shell_c::show_components() const {
  // Every component the grammar names or the registry knows.
  std::map<std::string, int> counts;
  // Commands are counted per component. The registry loop then adds names with a count of 0;
  // emplace leaves an existing count as it is, so a running component keeps its number of
  // commands.
  for (const auto& c : grammar_.commands()) ++counts[c->component];
  std::map<std::string, clis_component_s> known;
  for (const auto& c : state_.registry->list()) {
    std::string full = c.tag.empty() ? c.name : c.name + "-" + c.tag;
    known[full] = c;
    counts.emplace(full, 0);
  }
  std::map<std::string, size_t> lines = state_.config->line_counts();
  char line[192];
  std::string text;
  snprintf(line, sizeof line, "%-20s %-10s %-8s %-8s %-8s %s\n", "Component", "Commands", "Lines", "SAP", "PID",
           "State");
  text += line;
  for (const auto& c : counts) {
    auto k = known.find(c.first);
    // Looked up with count first, so a component without lines shows 0.
    size_t n = lines.count(c.first) ? lines[c.first] : 0;
    // The server's own row is filled from this process, whatever the registry holds for that name.
    if (c.first == "clis") {
      snprintf(line, sizeof line, "%-20s %-10d %-8zu %-8d %-8d %s\n", "clis", c.second, lines[""], 297,
               static_cast<int>(getpid()), "running");
    } else if (k == known.end()) {
      snprintf(line, sizeof line, "%-20s %-10d %-8zu %-8s %-8s %s\n", c.first.c_str(), c.second, n, "-", "-",
               "not running");
    } else {
      snprintf(line, sizeof line, "%-20s %-10d %-8zu %-8d %-8u %s\n", c.first.c_str(), c.second, n, k->second.sap,
               k->second.pid, k->second.ready ? "ready" : "starting");
    }
    text += line;
  }
  return text;
}

std::string clis_shell_c::show_sessions() const {
  char line[256];
  std::string text;
  snprintf(line, sizeof line, "%-12s %-16s %-12s %s\n", "Session", "Terminal", "User", "Locks");
  text += line;
  // locks() and list() each take the lock for themselves, so the two copies can differ slightly
  // when a request arrives in between.
  std::vector<clis_lock_s> locks = state_.sessions->locks();
  for (const clis_session_s& s : state_.sessions->list()) {
    std::string held;
    for (const clis_lock_s& l : locks) {
      // same_tty is false for an empty name, so a session without a terminal shows no locks.
      if (clis_sessions_c::same_tty(s.tty, l.tty)) held += (held.empty() ? "" : ", ") + l.file;
    }
    snprintf(line, sizeof line, "%-12s %-16s %-12s %s\n", s.id.c_str(), s.tty.empty() ? "-" : s.tty.c_str(),
             s.user.c_str(), held.empty() ? "-" : held.c_str());
    text += line;
  }
  // Lists the locks by themselves as well, since a lock may belong to a terminal on which this
  // server has no session.
  if (!locks.empty()) {
    text += "\n";
    snprintf(line, sizeof line, "%-24s %-12s %-12s %-16s %s\n", "Locked file", "Terminal", "User", "Component",
             "PID");
    text += line;
    for (const clis_lock_s& l : locks) {
      snprintf(line, sizeof line, "%-24s %-12s %-12s %-16s %u\n", l.file.c_str(), l.tty.c_str(), l.user.c_str(),
               l.component.c_str(), l.pid);
      text += line;
    }
  }
  return text;
}

std::string clis_shell_c::show_interfaces() const {
  std::map<std::string, int> states = state_.registry->interface_states();
  std::vector<std::string> names;
  for (const auto& s : states) names.push_back(s.first);
  // The map's order is by characters and would put "Ethernet1/10" before "Ethernet1/2"; the
  // natural comparison turns that round.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return clis_natural_compare(a, b) < 0; });
  char line[160];
  std::string text;
  snprintf(line, sizeof line, "%-24s %s\n", "Interface", "State");
  text += line;
  for (const std::string& n : names) {
    snprintf(line, sizeof line, "%-24s %d\n", n.c_str(), states[n]);
    text += line;
  }
  return text;
}

void clis_shell_c::help(session_s& s, const tlv_ptrs_c& request, quix_sap_t from) {
  std::string text = shell_text(request, CLI_COMMAND_LINE_FIELD);
  std::vector<help_entry_s> entries;
  parse_result_s r;
  {
    std::lock_guard<std::mutex> g(grammar_lock_);
    // Help looks at the current mode only, whereas line() takes the frame from the mode stack's
    // parse. The entries are filled under the lock and formatted after it is released.
    r = parser_.help(s.modes.current().mode->name, text, &entries);
  }
  tlv_ptrs_c reply;
  add_text(reply, CLI_COMMAND_FIELD, CLIS_SHELL_DONE);
  add_int(reply, CLI_RETURN_FIELD, r.code);
  if (r.code != CLI_PARSE_OK) {
    std::string prompt = s.info.tty.empty() ? "" : s.modes.prompt(host_);
    add_text(reply, CLI_ERROR_STRING_FIELD, clis_parse_error_text(prompt, text, r.error_pos, r.error_text));
  } else {
    std::string list;
    char buf[512];
    for (const auto& e : entries) {
      snprintf(buf, sizeof buf, "  %-24s %s\n", e.word.c_str(), e.help.c_str());
      list += buf;
    }
    // No entries is not a parse error: the code stays CLI_PARSE_OK and the message travels as help
    // text.
    if (entries.empty()) list = "% Unrecognized command\n";
    add_text(reply, CLIS_SHELL_TEXT_FIELD, list);
  }
  add_text(reply, CLIS_SHELL_PROMPT_FIELD, s.modes.prompt(host_));
  link_.send(from, reply);
}

void clis_shell_c::complete(session_s& s, const tlv_ptrs_c& request, quix_sap_t from) {
  std::string text = shell_text(request, CLI_COMMAND_LINE_FIELD);
  size_t start;
  std::vector<std::string> words;
  {
    std::lock_guard<std::mutex> g(grammar_lock_);
    // `start` is the offset in the line at which the completed word begins, so the shell knows
    // which part to replace.
    parser_.complete(s.modes.current().mode->name, text, &start, &words);
  }
  tlv_ptrs_c reply;
  add_text(reply, CLI_COMMAND_FIELD, CLIS_SHELL_DONE);
  add_int(reply, CLI_RETURN_FIELD, 0);
  add_int(reply, CLIS_SHELL_WORD_START_FIELD, static_cast<int>(start));
  // The field is repeated once per candidate; a reply without it means there is none.
  for (const auto& w : words) add_text(reply, CLIS_SHELL_WORD_FIELD, w);
  link_.send(from, reply);
}

void clis_shell_c::output(quix_sap_t to, const std::string& text) {
  tlv_ptrs_c m;
  add_text(m, CLI_COMMAND_FIELD, CLIS_SHELL_OUTPUT);
  add_text(m, CLIS_SHELL_TEXT_FIELD, text);
  if (!link_.send(to, m)) cli_trace("dxc: output to shell SAP %d lost: %s", to, strerror(errno));
}

// Sends the closing answer to a request. `s` is null for a SAP without a session, and the prompt
// and mode are then left out. The end field is added only when the shell is to quit.
void clis_shell_c::done(quix_sap_t to, session_s* s, int code, const std::string& error, bool end) {
  tlv_ptrs_c m;
  add_text(m, CLI_COMMAND_FIELD, CLIS_SHELL_DONE);
  add_int(m, CLI_RETURN_FIELD, code);
  if (!error.empty()) add_text(m, CLI_ERROR_STRING_FIELD, error);
  if (s) {
    add_text(m, CLIS_SHELL_PROMPT_FIELD, s->modes.prompt(host_));
    add_text(m, CLI_MODE_FIELD, s->modes.current().mode->path);
  }
  if (end) add_int(m, CLIS_SHELL_END_FIELD, 1);
  if (!link_.send(to, m)) cli_trace("dxc: answer to shell SAP %d lost: %s", to, strerror(errno));
}
