// The shell side of the CLI server: sessions keyed by the shell's SAP, each with its modes.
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
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
}

void add_text(tlv_ptrs_c& items, const char* label, const std::string& text) { items.add_string(label, text.c_str()); }

void add_int(tlv_ptrs_c& items, const char* label, int value) { items.add(TLV_TYPE_INTEGER, label, &value, 4); }

}  // namespace

std::string clis_parse_error_text(const std::string& prompt, const std::string& line, size_t pos,
                                  const std::string& specific) {
  string_c out;
  const char* at = pos == std::string::npos ? nullptr : line.c_str() + std::min(pos, line.size());
  cli_get_error2(out, prompt.c_str(), line.c_str(), at, specific.c_str());
  return out.c_str();
}

clis_shell_c::clis_shell_c(const grammar_c& grammar, std::mutex& grammar_lock, const clis_registry_c& registry,
                           shell_link_c& link, const std::string& host)
    : grammar_(grammar), grammar_lock_(grammar_lock), registry_(registry), parser_(grammar), link_(link), host_(host) {}

void clis_shell_c::handle(const tlv_ptrs_c& request, quix_sap_t from) {
  serve(request, from);
  while (!kept_.empty()) {
    serve(kept_.front().items, kept_.front().from);
    kept_.pop_front();
  }
}

void clis_shell_c::serve(const tlv_ptrs_c& request, quix_sap_t from) {
  std::string kind = shell_text(request, CLI_COMMAND_FIELD);
  if (kind == CLIS_SHELL_OPEN) {
    open(request, from);
    return;
  }
  auto it = sessions_.find(from);
  if (kind == CLIS_SHELL_CLOSE) {
    if (it != sessions_.end()) sessions_.erase(it);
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
  auto s = std::make_unique<session_s>(grammar_);
  s->info.tty = shell_text(request, CLI_TTY_NAME_FIELD);
  s->info.user = server_user();
  s->info.session_id = "shell-" + std::to_string(from);
  session_s* raw = s.get();
  sessions_[from] = std::move(s);
  done(from, raw, 0, "");
}

void clis_shell_c::line(session_s& s, const tlv_ptrs_c& request, quix_sap_t from) {
  std::string text = shell_text(request, CLI_COMMAND_LINE_FIELD);
  size_t frame;
  parse_result_s r;
  {
    std::lock_guard<std::mutex> g(grammar_lock_);
    r = s.modes.parse(parser_, text, &frame);
  }
  if (r.code != CLI_PARSE_OK) {
    std::string prompt = s.info.tty.empty() ? "" : s.modes.prompt(host_);
    done(from, &s, r.code, clis_parse_error_text(prompt, text, r.error_pos, r.error_text));
    return;
  }
  if (!r.command) {
    done(from, &s, 0, "");
    return;
  }
  s.modes.pop_to(frame);
  std::string error;
  int code = r.command->component == "clis" ? run_builtin(s, r, from, &error) : dispatch(s, r, text, from, &error);
  // A failure the component did not explain is named by its code.
  if (code < 0 && error.empty()) error = std::string("% ") + cli_get_error_string(code);
  bool live = true;
  if (code == 0) live = s.modes.apply(r, frame);
  if (s.has_session_data) {
    s.modes.current().has_session_data = true;
    s.modes.current().session_data = s.session_data;
    s.has_session_data = false;
  }
  done(from, &s, code, error, !live);
  if (!live) sessions_.erase(from);
}

int clis_shell_c::run_builtin(session_s& s, const parse_result_s& r, quix_sap_t from, std::string* error) {
  (void)s;
  const std::string& name = r.command->name;
  if (name == CLIS_CMD_CONFIGURE || name == CLIS_CMD_EXIT || name == CLIS_CMD_END) return 0;
  if (name == CLIS_CMD_SHOW_COMPONENTS) {
    // Every component the grammar names or the registry knows.
    std::map<std::string, int> counts;
    for (const auto& c : grammar_.commands()) ++counts[c->component];
    std::map<std::string, clis_component_s> known;
    for (const auto& c : registry_.list()) {
      std::string full = c.tag.empty() ? c.name : c.name + "-" + c.tag;
      known[full] = c;
      counts.emplace(full, 0);
    }
    char line[160];
    std::string text;
    snprintf(line, sizeof line, "%-20s %-10s %-8s %-8s %s\n", "Component", "Commands", "SAP", "PID", "State");
    text += line;
    for (const auto& c : counts) {
      auto k = known.find(c.first);
      if (c.first == "clis") {
        snprintf(line, sizeof line, "%-20s %-10d %-8d %-8d %s\n", "clis", c.second, 297, static_cast<int>(getpid()),
                 "running");
      } else if (k == known.end()) {
        snprintf(line, sizeof line, "%-20s %-10d %-8s %-8s %s\n", c.first.c_str(), c.second, "-", "-",
                 "not running");
      } else {
        snprintf(line, sizeof line, "%-20s %-10d %-8d %-8u %s\n", c.first.c_str(), c.second, k->second.sap,
                 k->second.pid, k->second.ready ? "ready" : "starting");
      }
      text += line;
    }
    output(from, text);
    return 0;
  }
  *error = "% The configuration database is not available";
  return -5;
}

void clis_shell_c::help(session_s& s, const tlv_ptrs_c& request, quix_sap_t from) {
  std::string text = shell_text(request, CLI_COMMAND_LINE_FIELD);
  std::vector<help_entry_s> entries;
  parse_result_s r;
  {
    std::lock_guard<std::mutex> g(grammar_lock_);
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
    parser_.complete(s.modes.current().mode->name, text, &start, &words);
  }
  tlv_ptrs_c reply;
  add_text(reply, CLI_COMMAND_FIELD, CLIS_SHELL_DONE);
  add_int(reply, CLI_RETURN_FIELD, 0);
  add_int(reply, CLIS_SHELL_WORD_START_FIELD, static_cast<int>(start));
  for (const auto& w : words) add_text(reply, CLIS_SHELL_WORD_FIELD, w);
  link_.send(from, reply);
}

void clis_shell_c::output(quix_sap_t to, const std::string& text) {
  tlv_ptrs_c m;
  add_text(m, CLI_COMMAND_FIELD, CLIS_SHELL_OUTPUT);
  add_text(m, CLIS_SHELL_TEXT_FIELD, text);
  if (!link_.send(to, m)) cli_trace("dxc: output to shell SAP %d lost: %s", to, strerror(errno));
}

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
