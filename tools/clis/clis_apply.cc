// "copy <file> running-config": a configuration file applied as batches, with a report line per line.
//
// The file is what "show running-config" writes: one command per line in configuration mode, the lines of a
// mode indented below the command that enters it (the indentation says which mode a line belongs to; without
// it a line falls back to the enclosing modes as a typed one does). Blank lines and lines that begin with '!'
// or '#' are comments; "exit" and "end" leave modes.
//
// The whole file is read first: when a line does not parse, nothing is applied and every such line is named.
// Then the commands go to their components as batches: consecutive commands for one component, a batch ending
// after a command that enters a mode, so that the lines of a mode are only sent once the command that enters
// it succeeded (the lines of a mode that could not be entered are reported as not applied). After each batch's
// acknowledgement the server waits until the configuration database has carried out what the commands asked of
// it, so that a line reported applied is stored, whatever happens to the server afterwards.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "cli_common/cli_error.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_trace.h"
#include "tools/clis/clis_batch.h"
#include "tools/clis/clis_shell.h"
#include "tools/common/cli_builtin_grammar.h"

namespace {

// Longest configuration file.
const size_t kFileMax = 16 * 1024 * 1024;

// One command line of the file.
struct entry_s {
  size_t line_no = 0;
  std::string text;       // as in the file, without its indentation
  std::string component;  // empty: a command of the server's own (a mode change)
  bool enters = false;    // it enters a mode
  int parent = -1;        // the entry that entered the mode it is typed in (-1: configuration mode)
  std::vector<clis_batch_command_s> messages;  // one, or one per member of a range
  // Outcome.
  enum { pending, applied, failed, skipped } state = pending;
  int code = 0;
  std::string output;
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

int clis_shell_c::apply_file(session_s& s, const std::string& path, quix_sap_t from, std::string* error) {
  // Only a regular file is read: a FIFO or a device would hold the server, or never end.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "% Cannot read '" + path + "': " + strerror(errno);
    return CLI_ERR_FILE_NOT_FOUND;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kFileMax) {
    ::close(fd);
    *error = "% '" + path + "' is no configuration file (a regular file of at most 16 MiB)";
    return CLI_ERR_INVALID_ARG;
  }
  std::string content;
  char chunk[65536];
  for (ssize_t n; content.size() <= kFileMax && (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "% Cannot read '" + path + "': " + strerror(errno);
      ::close(fd);
      return CLI_ERR_FILE_NOT_FOUND;
    }
    content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);

  // ---- read every line ----
  mode_stack_c stack(grammar_);
  session_info_s info;  // commands of a file come from no terminal
  info.user = s.info.user;
  info.session_id = s.info.session_id;
  std::vector<entry_s> entries;
  std::vector<int> indents;   // per frame above configuration mode: the indentation of the line that entered it
  std::vector<int> enterers;  // per frame above configuration mode: the entry that entered it
  std::string refused;
  {
    std::lock_guard<std::mutex> g(grammar_lock_);
    parse_result_s conf = parser_.parse(grammar_.root()->name, "configure");
    if (conf.code != CLI_PARSE_OK || !conf.command || !stack.apply(conf, 0)) {
      *error = "% The grammar has no configuration mode";
      return CLI_ERR_NO_SUCH_MODE;
    }
    // The frames above configuration mode and, for each, the indentation and entry of the line that entered it.
    auto sync = [&]() {
      size_t above = stack.frames().size() - 2;
      if (indents.size() > above) indents.resize(above);
      if (enterers.size() > above) enterers.resize(above);
    };
    std::istringstream lines(content);
    std::string raw;
    for (size_t no = 1; std::getline(lines, raw); ++no) {
      std::string text = trim(raw);
      if (text.empty() || text[0] == '!' || text[0] == '#') continue;
      int indent = static_cast<int>(raw.find_first_not_of(" \t"));
      // A line belongs to the innermost mode whose entering line is indented less.
      while (!indents.empty() && indents.back() >= indent) {
        stack.pop_to(stack.frames().size() - 2);
        sync();
      }
      size_t frame;
      parse_result_s r = stack.parse(parser_, text, &frame);
      if (r.code != CLI_PARSE_OK) {
        // A file that begins as a session would ("configure") is in configuration mode already.
        parse_result_s top = parser_.parse(grammar_.root()->name, text);
        if (top.code == CLI_PARSE_OK && top.command && top.command->name == CLIS_CMD_CONFIGURE) continue;
      }
      if (r.code == CLI_PARSE_OK && r.command && r.command->component == "clis" && r.command->name != CLIS_CMD_EXIT &&
          r.command->name != CLIS_CMD_END) {
        r.code = CLI_PARSE_INVALID;
        r.error_pos = 0;
        r.error_text = "% Not a configuration command";
      }
      if (r.code != CLI_PARSE_OK) {
        refused += path + ":" + std::to_string(no) + ": " + clis_parse_error_text("", text, r.error_pos, r.error_text);
        if (refused.back() != '\n') refused += "\n";
        continue;
      }
      if (!r.command) continue;
      // A line that only an enclosing mode takes leaves the modes below it.
      stack.pop_to(frame);
      sync();
      if (r.command->component == "clis") {
        // exit leaves one mode, end every one; configuration mode itself is never left.
        if (r.command->name == CLIS_CMD_END || stack.frames().size() <= 3) {
          stack.pop_to(1);
        } else {
          stack.pop_to(stack.frames().size() - 2);
        }
        sync();
        continue;
      }
      entry_s e;
      e.line_no = no;
      e.text = text;
      e.component = r.command->component;
      e.parent = enterers.empty() ? -1 : enterers.back();
      std::vector<parse_result_s> members;
      std::vector<form_s> forms;
      parse_result_s failed;
      if (!plan(stack, r, text, &members, &forms, &failed)) {
        refused += path + ":" + std::to_string(no) + ": " +
                   clis_parse_error_text("", text, failed.error_pos, failed.error_text) + "\n";
        continue;
      }
      for (const auto& f : forms) {
        tlv_ptrs_c items;
        clis_batch_command_s c;
        const char* fq = nullptr;
        std::string bytes(CLIS_BATCH_MESSAGE_MAX + 1, '\0');
        int n = stack.build_items(*f.result, f.line, info, &items, f.member)
                    ? items.serialize(&bytes[0], CLIS_BATCH_MESSAGE_MAX)
                    : -1;
        if (n < 0 || !items.get_string(CLI_FQ_COMMAND_FIELD, &fq)) {
          refused += path + ":" + std::to_string(no) + ": the command does not fit a batch\n";
          break;
        }
        c.bytes = bytes.substr(0, static_cast<size_t>(n));
        c.fq = fq;
        e.messages.push_back(c);
      }
      size_t depth = stack.frames().size();
      stack.apply(r, frame, r.command->per_member ? &members : nullptr);
      e.enters = stack.frames().size() > depth;
      entries.push_back(e);
      if (e.enters) {
        indents.push_back(indent);
        enterers.push_back(static_cast<int>(entries.size() - 1));
      }
    }
  }
  if (!refused.empty()) {
    paged_output(from, refused);
    *error = "% Nothing of '" + path + "' was applied: it has lines that do not parse";
    return CLI_PARSE_INVALID;
  }

  // ---- apply in batches, each reported as soon as its lines are stored ----
  shell_link_c relay;
  if (!relay.bind(QUIX_SAP_ANY, "clis batches")) {
    *error = "% The CLI server cannot bind a relay: " + std::string(strerror(errno));
    return CLI_ERR_GENERAL;
  }
  size_t applied = 0, failed = 0, skipped = 0;
  int first = 0;
  auto report = [&](const entry_s& e, std::string* out) {
    const char* what = e.state == entry_s::applied ? "ok" : e.state == entry_s::failed ? "failed" : "skipped";
    char head[64];
    snprintf(head, sizeof head, "%6zu  %-8s", e.line_no, what);
    *out += head + e.text + "\n";
    std::string why = e.output;
    if (e.state == entry_s::failed && why.empty()) why = std::string("% ") + cli_get_error_string(e.code);
    if (e.state == entry_s::skipped) why = "% Not applied: the mode it belongs to was not entered";
    std::istringstream text(why);
    std::string l;
    while (std::getline(text, l)) *out += "                " + l + "\n";
    if (e.state == entry_s::applied) ++applied;
    if (e.state == entry_s::failed) {
      ++failed;
      if (first == 0) first = e.code;
    }
    if (e.state == entry_s::skipped) {
      ++skipped;
      if (first == 0) first = CLI_ERR_MODE;
    }
  };
  bool reporting = true;
  for (size_t at = 0; at < entries.size();) {
    // Which entries go in this batch.
    std::vector<size_t> batch;
    size_t commands = 0;
    for (size_t i = at; i < entries.size(); ++i) {
      entry_s& e = entries[i];
      if (e.component != entries[at].component) break;
      if (!batch.empty() && commands + e.messages.size() > CLIS_BATCH_COMMANDS_MAX) break;
      batch.push_back(i);
      commands += e.messages.size();
      if (e.enters) break;
    }
    at = batch.back() + 1;
    std::vector<clis_batch_command_s> sent;
    std::vector<size_t> owner;  // the entry of each command sent
    for (size_t i : batch) {
      entry_s& e = entries[i];
      if (e.parent >= 0 && entries[static_cast<size_t>(e.parent)].state != entry_s::applied) {
        e.state = entry_s::skipped;
        continue;
      }
      for (const clis_batch_command_s& c : e.messages) {
        sent.push_back(c);
        owner.push_back(i);
      }
    }
    if (!sent.empty()) {
      clis_component_s comp;
      std::vector<clis_ack_s> acks;
      int rc = state_.registry->find(entries[batch[0]].component, &comp)
                   ? clis_run_batch(relay, comp.sap, comp.pid, sent, kCommandSeconds, &acks)
                   : CLI_ERR_DEAD_COMPONENT;
      if (rc == 0) wait_for_database(relay);
      for (size_t k = 0; k < sent.size(); ++k) {
        entry_s& e = entries[owner[k]];
        int code = rc != 0 ? rc : acks[k].code;
        if (rc == 0) e.output += acks[k].output;
        if (e.state == entry_s::pending) e.state = entry_s::applied;
        if (code != 0 && e.state != entry_s::failed) {
          e.state = entry_s::failed;
          e.code = code;
        }
      }
    }
    std::string text;
    for (size_t i : batch) report(entries[i], &text);
    // The user may stop the report at the pager; the file is applied to its end all the same.
    if (reporting) reporting = paged_output(from, text);
  }
  char summary[128];
  snprintf(summary, sizeof summary, "%zu of %zu lines applied", applied, entries.size());
  std::string text = summary;
  if (failed) text += ", " + std::to_string(failed) + " failed";
  if (skipped) text += ", " + std::to_string(skipped) + " not applied";
  output(from, text + "\n");
  if (first != 0) *error = "% '" + path + "' was not applied whole";
  return first;
}
