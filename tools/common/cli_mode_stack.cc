// The modes of a shell session and the command message of a parsed line. The frame list is never empty: the
// root frame stays at index 0 for the session's life.
#include "tools/common/cli_mode_stack.h"

#include <assert.h>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"

namespace {

// Adds the arguments of the commands that entered `frames[1..last]`, each labelled with the path of the mode it
// was typed in, ':' and its label; the frame `range` gives those of its member `member`. False when an item
// cannot be added.
bool add_mode_args(const std::vector<mode_frame_s>& frames, size_t last, size_t range, int member, tlv_ptrs_c* out) {
  for (size_t i = 1; i <= last && i < frames.size(); ++i) {
    const std::vector<parsed_item_s>& args = i == range ? frames[i].members[member].args : frames[i].args;
    for (const parsed_item_s& item : args) {
      std::string label = frames[i].entered_from + ":" + item.label;
      if (!out->add(item.type, label.c_str(), item.value.data(), static_cast<unsigned>(item.value.size()),
                    item.typed.empty() ? nullptr : item.typed.c_str())) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

mode_stack_c::mode_stack_c(const grammar_c& grammar) : grammar_(grammar) {
  mode_frame_s root;
  root.mode = grammar.root();
  assert(root.mode);
  root.fq = std::string(1, FQ_ELEMENT_MARKER) + (root.mode->fq.empty() ? root.mode->name : root.mode->fq);
  frames_.push_back(root);
}

parse_result_s mode_stack_c::parse(const parser_c& parser, const std::string& line, size_t* frame) const {
  size_t here = frames_.size() - 1;
  *frame = here;
  parse_result_s r = parser.parse(current().mode->name, line);
  if (r.code == CLI_PARSE_OK) return r;
  for (size_t i = here; i-- > 1;) {
    parse_result_s up = parser.parse(frames_[i].mode->name, line);
    if (up.code == CLI_PARSE_OK && up.command) {
      *frame = i;
      return up;
    }
  }
  return r;
}

void mode_stack_c::pop_to(size_t frame) {
  if (frame + 1 < frames_.size()) frames_.resize(frame + 1);
}

bool mode_stack_c::apply(const parse_result_s& r, size_t frame, const std::vector<parse_result_s>* members) {
  pop_to(frame);
  if (!r.command) return true;
  if (r.command->exits) {
    if (frames_.size() == 1) return false;
    frames_.pop_back();
    return true;
  }
  if (r.command->ends) {
    pop_to(0);
    return true;
  }
  if (r.command->enters.empty() || r.negated) return true;
  const grammar_mode_s* m = grammar_.mode(r.command->enters);
  if (!m) return true;
  mode_frame_s f;
  f.mode = m;
  f.fq = current().fq + std::string(1, FQ_ELEMENT_MARKER) + (m->fq.empty() ? r.canonical : m->fq);
  // A mode with a fixed element (configuration mode) is entered by the server's own command, whose words
  // are no argument of any component's command.
  if (m->fq.empty()) f.args = r.items;
  f.entered_from = current().mode->path;
  if (members && m->fq.empty()) {
    for (const parse_result_s& one : *members) {
      mode_member_s member;
      member.fq = current().fq + std::string(1, FQ_ELEMENT_MARKER) + one.canonical;
      member.args = one.items;
      f.members.push_back(member);
    }
  }
  frames_.push_back(f);
  return true;
}

size_t mode_stack_c::range_members() const {
  for (const mode_frame_s& f : frames_) {
    if (!f.members.empty()) return f.members.size();
  }
  return 0;
}

std::string mode_stack_c::prompt(const std::string& host) const {
  const std::string& p = current().mode->prompt;
  return p.empty() ? host + "# " : host + "(" + p + ")# ";
}

int mode_stack_c::build_items(const parse_result_s& r, const std::string& line, const session_info_s& session,
                              tlv_ptrs_c* out, int member) const {
  if (!r.command) return 0;
  // The range mode whose member the command is sent for: its frame and those above it take the member's fq.
  size_t range = frames_.size();
  if (member >= 0) {
    for (size_t i = 0; i < frames_.size(); ++i) {
      if (static_cast<size_t>(member) < frames_[i].members.size()) {
        range = i;
        break;
      }
    }
  }
  auto frame_fq = [&](size_t i) {
    if (i < range) return frames_[i].fq;
    return frames_[range].members[member].fq + frames_[i].fq.substr(frames_[range].fq.size());
  };
  const mode_frame_s& f = current();
  std::string typed = line.substr(0, std::min(line.find('|'), line.size()));
  size_t b = typed.find_first_not_of(" \t");
  size_t e = typed.find_last_not_of(" \t");
  typed = b == std::string::npos ? "" : typed.substr(b, e - b + 1);
  std::string parent = frame_fq(frames_.size() - 1);
  std::string fq_cmd = parent + std::string(1, FQ_ELEMENT_MARKER) + r.canonical;
  bool ok = out->add_string(CLI_COMMAND_FIELD, r.command->name.c_str()) &&
            out->add_string(CLI_COMMAND_LINE_FIELD, typed.c_str()) &&
            out->add_string(CLI_MODE_FIELD, f.mode->path.c_str()) &&
            out->add_string(CLI_FQ_COMMAND_FIELD, fq_cmd.c_str()) &&
            out->add_string(CLI_FQ_PARENT_FIELD, parent.c_str());
  int32_t format = r.output_format;
  ok = ok && out->add(TLV_TYPE_INTEGER, CLI_OUTPUT_FORMAT_FIELD, &format, 4);
  if (ok && !session.tty.empty()) ok = out->add_string(CLI_TTY_NAME_FIELD, session.tty.c_str());
  if (ok && !session.user.empty()) ok = out->add_string(CLI_SESSION_USERNAME_FIELD, session.user.c_str());
  if (ok && !session.session_id.empty()) {
    ok = out->add_string(CLI_SESSION_SESSION_ID_FIELD, session.session_id.c_str());
  }
  if (ok && f.has_session_data) ok = out->add(TLV_TYPE_DATA, CLI_MODE_SESSION_DATA_FIELD, &f.session_data, 4);
  ok = ok && add_mode_args(frames_, frames_.size() - 1, range, member, out);
  for (size_t i = 0; ok && i < r.items.size(); ++i) {
    const parsed_item_s& item = r.items[i];
    ok = out->add(item.type, item.label.c_str(), item.value.data(), static_cast<unsigned>(item.value.size()),
                  item.typed.empty() ? nullptr : item.typed.c_str());
  }
  return ok ? 1 : 0;
}

size_t mode_stack_c::frame_members(const std::vector<mode_frame_s>& frames, size_t index) {
  for (size_t i = 1; i <= index && i < frames.size(); ++i) {
    if (!frames[i].members.empty()) return frames[i].members.size();
  }
  return 0;
}

int mode_stack_c::build_frame_items(const std::vector<mode_frame_s>& frames, size_t index, const std::string& command,
                                    tlv_ptrs_c* out, int member) {
  if (index == 0 || index >= frames.size()) return 0;
  // As build_items: from the range mode on, the fq forms and the range's arguments are the member's.
  size_t range = frames.size();
  for (size_t i = 1; member >= 0 && i <= index; ++i) {
    if (static_cast<size_t>(member) < frames[i].members.size()) {
      range = i;
      break;
    }
  }
  const mode_frame_s& f = frames[index];
  std::string fq = index < range ? f.fq : frames[range].members[member].fq + f.fq.substr(frames[range].fq.size());
  bool ok = out->add_string(CLI_COMMAND_FIELD, command.c_str()) &&
            out->add_string(CLI_MODE_FIELD, f.mode->path.c_str()) &&
            out->add_string(CLI_FQ_COMMAND_FIELD, fq.c_str()) && out->add_string(CLI_FQ_PARENT_FIELD, fq.c_str());
  ok = ok && add_mode_args(frames, index, range, member, out);
  return ok ? 1 : 0;
}
