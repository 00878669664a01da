// A component that keeps configuration, for the tests of the CLI server's configuration database: it serves
// the commands of the tests' grammar (component "cfgmgr", tests/unit/clis_config_test.cc), records every line
// it accepts in the server's database as components do, and at start takes its configuration back by replay
// (from its shared database, or from the server when it has none), then declares itself ready. It runs until
// SIGTERM.
//
//   cfg_hostname     hostname <name>: one line, the earlier one removed by name
//   cfg_interface    [no] interface <list>, sent per member: the interface must be one of Ethernet1/1-8
//   cfg_description  description <text> / no description, in the interface mode
//   cfg_vlan         [no] vlan <list>, sent per member: each VLAN its own line ("no" removes it with its lines)
//   cfg_name         name <name>, in the VLAN mode
//   cfg_route        [no] ip route <id>: one line each (many lines, for benchmarks)
//   cfg_fail         fail: refused with -6 and a text
//   cfg_show         show cfg: every line the component holds, with how often it was applied since the
//                    component started, how often a replay's completion command came, and the interface modes
//                    sessions left (the exit command the component registered for "if")
//   cfg_request      request <what> [<arg>]: the component calls the library's request <what> (lock, unlock,
//                    running, exists, terminate, purge, restart, condition) and prints what it gave
//   aux_request      the same, for a second instance started under the name given as the first argument
//   cfg_secret       a conditional command: parsed only while the parse condition is set (request condition on)
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli_common/cli.h"
#include "platform/im/im.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// The component's configuration, by line ("hostname x", "interface Ethernet1/1" "description y", "vlan 10").
std::map<std::string, int> g_lines;  // line -> times a replay ran it
int g_done = 0;                      // completion commands of replays
std::map<std::string, int> g_left;   // interface modes left -> how often

bool replaying() { return cli_component_g.delivering() != 0; }

// The component holds `line`: counted each time a command or a replay applies it.
void hold(const std::string& line) { ++g_lines[line]; }

const char* text_arg(_cli_data_t* cdata, const char* label) {
  const char* s = "";
  cli_get_string(cdata, label, &s);
  return s;
}

// The interface of the interface mode (or of the command itself).
std::string interface_of(_cli_data_t* cdata, bool own) {
  const char* name = "";
  if (own) {
    cli_get_interface(cdata, "<interface>", &name);
  } else {
    cli_mget_interface(cdata, "/exec/configure", "<interface>", &name);
  }
  return name;
}

int vlan_of(_cli_data_t* cdata, bool own) {
  orle_int_multi_range_* r = nullptr;
  int ok = own ? cli_get_vlan_mrange(cdata, "<vlan-id>", &r)
               : cli_mget_integer_mrange(cdata, "/exec/configure", "<vlan-id>", &r);
  return ok && r->count == 1 ? r->ranges[0].first : -1;
}

int cfg_hostname(_cli_data_t* cdata, void*) {
  std::string name = text_arg(cdata, "<name>");
  for (auto it = g_lines.begin(); it != g_lines.end();) {
    it = it->first.compare(0, 9, "hostname ") == 0 ? g_lines.erase(it) : std::next(it);
  }
  if (!replaying()) {
    cli_del_command_name(cdata, "cfg_hostname");
    cli_add_command_line(cdata, "hostname %s", name.c_str());
  }
  hold("hostname " + name);
  return 0;
}

int cfg_interface(_cli_data_t* cdata, void*) {
  std::string name = interface_of(cdata, true);
  if (im_get_if_by_name(name.c_str()) == 0) {
    cli_cmd_printf(cdata, "%% Interface %s does not exist\n", name.c_str());
    return CLI_ERR_INVALID_INTERFACE;
  }
  if (cli_is_set(cdata, "no")) {
    for (auto it = g_lines.begin(); it != g_lines.end();) {
      it = it->first.compare(0, name.size() + 11, "interface " + name + " ") == 0 ? g_lines.erase(it) : std::next(it);
    }
    if (!replaying()) cli_del_command_line(cdata, "interface %s", name.c_str());
  }
  return 0;
}

int cfg_description(_cli_data_t* cdata, void*) {
  std::string name = interface_of(cdata, false);
  std::string prefix = "interface " + name + " description ";
  for (auto it = g_lines.begin(); it != g_lines.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      if (!replaying()) cli_del_command_line(cdata, "%s", it->first.substr(name.size() + 11).c_str());
      it = g_lines.erase(it);
    } else {
      ++it;
    }
  }
  if (cli_is_set(cdata, "no")) return 0;
  std::string text = text_arg(cdata, "<text>");
  if (!replaying()) cli_add_command_line(cdata, "description %s", text.c_str());
  hold(prefix + text);
  return 0;
}

int cfg_vlan(_cli_data_t* cdata, void*) {
  int id = vlan_of(cdata, true);
  if (id < 0) return CLI_ERR_INVALID_ARG;
  std::string line = "vlan " + std::to_string(id);
  if (cli_is_set(cdata, "no")) {
    for (auto it = g_lines.begin(); it != g_lines.end();) {
      it = it->first == line || it->first.compare(0, line.size() + 1, line + " ") == 0 ? g_lines.erase(it)
                                                                                       : std::next(it);
    }
    if (!replaying()) cli_del_command_line(cdata, "%s", line.c_str());
    return 0;
  }
  if (!replaying() && !g_lines.count(line)) cli_add_command_line(cdata, "%s", line.c_str());
  hold(line);
  return 0;
}

int cfg_name(_cli_data_t* cdata, void*) {
  int id = vlan_of(cdata, false);
  if (id < 0) return CLI_ERR_MODE;
  std::string prefix = "vlan " + std::to_string(id) + " name ";
  for (auto it = g_lines.begin(); it != g_lines.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      if (!replaying()) cli_del_command_line(cdata, "%s", it->first.substr(prefix.size() - 5).c_str());
      it = g_lines.erase(it);
    } else {
      ++it;
    }
  }
  std::string name = text_arg(cdata, "<name>");
  if (!replaying()) cli_add_command_line(cdata, "name %s", name.c_str());
  hold(prefix + name);
  return 0;
}

int cfg_route(_cli_data_t* cdata, void*) {
  unsigned id = 0;
  cli_get_uinteger(cdata, "<id>", &id);
  std::string line = "ip route " + std::to_string(id);
  if (cli_is_set(cdata, "no")) {
    g_lines.erase(line);
    if (!replaying()) cli_del_command_line(cdata, "%s", line.c_str());
    return 0;
  }
  if (!replaying()) cli_add_command_line(cdata, "%s", line.c_str());
  hold(line);
  return 0;
}

int cfg_fail(_cli_data_t* cdata, void*) {
  cli_cmd_printf(cdata, "%% failing on purpose\n");
  return CLI_ERR_INVALID_ARG;
}

int cfg_show(_cli_data_t* cdata, void*) {
  for (const auto& l : g_lines) cli_cmd_printf(cdata, "%s [%d]\n", l.first.c_str(), l.second);
  cli_cmd_printf(cdata, "done %d\n", g_done);
  for (const auto& l : g_left) cli_cmd_printf(cdata, "left %s [%d]\n", l.first.c_str(), l.second);
  return 0;
}

int cfg_done(_cli_data_t*, void*) {
  ++g_done;
  return 0;
}

int left_interface(_cli_data_t* cdata, void*) {
  ++g_left[interface_of(cdata, false)];
  return 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int cfg_request(_cli_data_t* cdata, void*) {
  std::string what = text_arg(cdata, "<what>"), arg = text_arg(cdata, "<arg>");
  if (what == "lock") {
    fixed_string_c user, tty;
    int granted = cli_lock_config_file(arg.c_str(), "tester", user, tty);
    if (granted) {
      cli_cmd_printf(cdata, "granted\n");
    } else {
      cli_cmd_printf(cdata, "held by %s on %s\n", user.c_str(), tty.c_str());
    }
  } else if (what == "unlock") {
    cli_cmd_printf(cdata, "unlock %d\n", cli_unlock_config_file(arg.c_str()));
  } else if (what == "running") {
    fixed_string_c file;
    int rc = cli_get_running_config(file, nullptr, arg == "fq" ? 1 : 0, 0);
    if (rc != 0) {
      cli_cmd_printf(cdata, "running failed %d\n", rc);
      return rc;
    }
    std::string text = read_file(file.c_str());
    unlink(file.c_str());
    for (char& c : text) {
      if (c == '\x19') c = '|';
    }
    cli_cmd_printf(cdata, "%s", text.c_str());
  } else if (what == "exists") {
    char fq[512] = "";
    cli_create_fq_command(fq, sizeof fq, "%s", "ex");
    cli_create_fq_command(fq, sizeof fq, "%s", "conf");
    std::istringstream parts(arg);
    std::string part;
    while (std::getline(parts, part, '/')) cli_create_fq_command(fq, sizeof fq, "%s", part.c_str());
    cli_cmd_printf(cdata, "exists %d\n", cli_db_exists_command_line("clis", fq));
  } else if (what == "terminate") {
    cli_cmd_printf(cdata, "terminate %d\n", cli_terminate_session(arg.c_str()));
  } else if (what == "purge") {
    cli_purge_my_cmd("cfgmgr", "");
    cli_cmd_printf(cdata, "purge sent\n");
  } else if (what == "condition") {
    if (arg == "on") {
      cli_set_parse_condition("cfgmgr");
    } else {
      cli_unset_parse_condition("cfgmgr");
    }
    cli_cmd_printf(cdata, "condition %s\n", arg.c_str());
  } else if (what == "restart") {
    cli_cmd_printf(cdata, "restart %d\n", cli_restart_me());
  } else {
    cli_cmd_printf(cdata, "%% unknown request %s\n", what.c_str());
    return CLI_ERR_INVALID_ARG;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "cfgmgr";
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigaction(SIGTERM, &sa, nullptr);
  for (int port = 1; port <= 8; ++port) im_register_if(("Ethernet1/" + std::to_string(port)).c_str(), 1);
  cli_register_cmd("cfg_hostname", cfg_hostname, nullptr);
  cli_register_cmd("cfg_interface", cfg_interface, nullptr);
  cli_register_cmd("cfg_description", cfg_description, nullptr);
  cli_register_cmd("cfg_vlan", cfg_vlan, nullptr);
  cli_register_cmd("cfg_name", cfg_name, nullptr);
  cli_register_cmd("cfg_route", cfg_route, nullptr);
  cli_register_cmd("cfg_fail", cfg_fail, nullptr);
  cli_register_cmd("cfg_show", cfg_show, nullptr);
  cli_register_cmd("cfg_request", cfg_request, nullptr);
  cli_register_cmd("aux_request", cfg_request, nullptr);
  cli_register_cmd("cfg_secret", cfg_fail, nullptr);
  cli_register_cmd(CLI_DONE_COMMAND, cfg_done, nullptr);
  // Without its shared database (a build without SQLite) the replay comes from the server.
  int rc = cli_init(name, "", nullptr);
  if (!cli_component_g.thread_started()) return 1;
  if (rc != 0) fprintf(stderr, "%s: cli_init: %d, the server replays the configuration\n", name, rc);
  cli_register_exit_cmd("if", left_interface, nullptr);
  cli_send_my_commands();
  cli_ready();
  while (!g_stop) pause();
  cli_exit_thread();
  return 0;
}
