// A component process for the tests of the configuration-database client: it starts the library with cli_init
// under the name (and tag) it is given - its tag data reach the test's stand-in server at SAP 297 of the
// inherited namespace - and serves the commands below until "t_quit".
//
//   client_peer NAME [TAG] [--no-sdb]
//
//   --no-sdb   after cli_init the component counts its shared database as not open (the existence tests then
//              ask the server)
//
// Commands (arguments are TLV items of the command message; texts are absent when not given):
//   t_call   "<op>" names one request call of the library, made from inside this command (so that the command
//            message is the running command the wrappers read: its CLI_FQ_PARENT_FIELD, CLI_TTY_NAME_FIELD,
//            CLI_ALTERNATE_NV_DB_FIELD, ...); its other arguments are taken from items "<a>", "<b>", ... as
//            the table in this file says. Prints what the call gave ("rc=<result>" and the outputs named
//            there).
//   t_log    "<id>" text: prints it and appends it to the order log (on the CLI thread); the command waits for
//            the component to be ready when the message carries CLI_PROXY_MARKER_FIELD.
//   t_order  prints the order log ("id id id").
//   t_nop    does nothing (a round trip).
//   t_go     lets main go on with its start-up: main posts "t_log" with "<id>" = "posted" to the component's
//            own queue, then calls cli_ready.
//   t_quit   lets main call cli_exit_thread and end.
#include <errno.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "cli_common/cli_cfg_db.h"
#include "cli_common/cli_command_context.h"
#include "cli_common/cli_dynamic.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_intf_cfg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_output.h"
#include "cli_common/cli_ready.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_send.h"
#include "cli_common/cli_session.h"
#include "cli_common/internal/cli_request.h"
#include "platform/im/im.h"
#include "platform/im/orle_shell.h"

namespace {

// Main waits on g_main; t_go and t_quit set their flag and wake it.
sem_t g_main;
std::atomic<int> g_go{0}, g_quit{0};
std::string g_order;

const msg_c& msg_of(_cli_data_t* cdata) { return cli_context_of(cdata)->msg(); }

// The text argument `label`, or null when absent.
const char* s(_cli_data_t* cdata, const char* label) {
  const char* text = nullptr;
  return msg_of(cdata).get(label, &text) ? text : nullptr;
}
// The integer argument `label`, or 0.
int i(_cli_data_t* cdata, const char* label) {
  int value = 0;
  msg_of(cdata).get(label, &value);
  return value;
}
unsigned u(_cli_data_t* cdata, const char* label) { return (unsigned)i(cdata, label); }
long long ll(_cli_data_t* cdata, const char* label) {
  const char* text = s(cdata, label);
  return text != nullptr ? strtoll(text, nullptr, 0) : 0;
}

int rc(_cli_data_t* cdata, int result) { return cli_cmd_printf(cdata, "rc=%d", result); }
int done(_cli_data_t* cdata) { return cli_cmd_printf(cdata, "done"); }

// The calls, by the name "<op>" gives. Arguments: "<a>", "<b>", ... in the order of the call's parameters.
const std::map<std::string, std::function<int(_cli_data_t*)>>& calls() {
  static const std::map<std::string, std::function<int(_cli_data_t*)>> table = {
      // Commands to other components
      {"get_comp_sap", [](_cli_data_t* c) { return rc(c, cli_get_comp_sap(s(c, "<a>"))); }},
      {"check_ipprefix_overlap",
       [](_cli_data_t* c) {
         unsigned addr = u(c, "<c>");
         return rc(c, cli_check_ipprefix_overlap(s(c, "<a>"), s(c, "<b>"), &addr, i(c, "<d>"), s(c, "<e>"),
                                                 s(c, "<f>")));
       }},
      // The road itself: "t_request" sent to the server with a field of its own and, with "<a>", that timeout;
      // prints the result, the items the message holds afterwards, and the failed range lists the shell got.
      {"send_clis",
       [](_cli_data_t* c) {
         msg_c msg;
         msg.add("<mine>", "request field");
         if (i(c, "<a>") > 0) msg.set_timeout(u(c, "<a>"));
         orle_reset_failed_ranges();
         int result = cli_send_clis_command("t_request", 2, msg, 1, nullptr);
         char ifs[256], vlans[256];
         if (orle_get_failed_list(ORLE_ATTR_INTF_RANGE, ifs, sizeof ifs, nullptr, 0) < 0) strcpy(ifs, "-");
         if (orle_get_failed_list(ORLE_ATTR_VLAN_RANGE, vlans, sizeof vlans, nullptr, 0) < 0) strcpy(vlans, "-");
         return cli_cmd_printf(c, "rc=%d items=%u ifs=%s vlans=%s", result, msg.incoming().count(), ifs, vlans);
       }},
      // Configuration command-line records: builders
      {"db_add_command_line",
       [](_cli_data_t* c) {
         cli_db_add_command_line(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"), u(c, "<d>"));
         return done(c);
       }},
      {"db_del_command_line",
       [](_cli_data_t* c) {
         cli_db_del_command_line(s(c, "<a>"), s(c, "<b>"), u(c, "<c>"));
         return done(c);
       }},
      {"db_set_command_line",
       [](_cli_data_t* c) {
         cli_db_set_command_line(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"));
         return done(c);
       }},
      {"db_handle_command_line",
       [](_cli_data_t* c) {
         cli_db_handle_command_line(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"), u(c, "<d>"));
         return done(c);
       }},
      {"db_del_command_name",
       [](_cli_data_t* c) {
         cli_db_del_command_name(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"), s(c, "<d>"), s(c, "<e>"), u(c, "<f>"));
         return done(c);
       }},
      {"db_dispatch_negate_commands",
       [](_cli_data_t* c) {
         return rc(c, cli_db_dispatch_negate_commands(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"), u(c, "<d>")));
       }},
      {"db_exists_command_line",
       [](_cli_data_t* c) { return rc(c, cli_db_exists_command_line(s(c, "<a>"), s(c, "<b>"))); }},
      // The same from two threads at once: this command's (the CLI thread) for "<a>", another thread's for "<b>".
      {"db_exists_command_line_from_two_threads",
       [](_cli_data_t* c) {
         int other = -1;
         std::thread t([&] { other = cli_db_exists_command_line("clis", s(c, "<b>")); });
         int mine = cli_db_exists_command_line("clis", s(c, "<a>"));
         t.join();
         return cli_cmd_printf(c, "mine=%d other=%d", mine, other);
       }},
      {"exists_command_name_in_vrf",
       [](_cli_data_t* c) {
         return rc(c, cli_exists_command_name_in_vrf(c, s(c, "<a>"), s(c, "<b>"), s(c, "<c>")));
       }},
      {"purge_my_named_cmd",
       [](_cli_data_t* c) { return rc(c, cli_purge_my_named_cmd(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"))); }},
      // Configuration command-line records: wrappers (the text "<a>" is the formatted command)
      {"add_command_line",
       [](_cli_data_t* c) {
         cli_add_command_line(c, "%s", s(c, "<a>"));
         return done(c);
       }},
      {"add_command_line_for_vrf",
       [](_cli_data_t* c) {
         cli_add_command_line_for_vrf(c, s(c, "<b>"), "%s", s(c, "<a>"));
         return done(c);
       }},
      {"del_command_line",
       [](_cli_data_t* c) {
         cli_del_command_line(c, "%s", s(c, "<a>"));
         return done(c);
       }},
      {"del_command_line_for_vrf",
       [](_cli_data_t* c) {
         cli_del_command_line_for_vrf(c, s(c, "<b>"), "%s", s(c, "<a>"));
         return done(c);
       }},
      {"exists_command_line", [](_cli_data_t* c) { return rc(c, cli_exists_command_line(c, "%s", s(c, "<a>"))); }},
      {"set_command_line",
       [](_cli_data_t* c) {
         cli_set_command_line(c, "%s", s(c, "<a>"));
         return done(c);
       }},
      {"del_command_current",
       [](_cli_data_t* c) {
         cli_del_command_current(c);
         return done(c);
       }},
      {"del_command_name",
       [](_cli_data_t* c) {
         cli_del_command_name(c, s(c, "<a>"));
         return done(c);
       }},
      {"del_command_name_all",
       [](_cli_data_t* c) {
         cli_del_command_name_all(c, s(c, "<a>"));
         return done(c);
       }},
      {"del_command_name_key",
       [](_cli_data_t* c) {
         cli_del_command_name_key(c, s(c, "<a>"), s(c, "<b>"), s(c, "<c>"));
         return done(c);
       }},
      // "<n>" records of configuration mode, "hostname h<i>", one after another (the benchmark's load).
      {"add_records",
       [](_cli_data_t* c) {
         for (int k = 0; k < i(c, "<n>"); ++k) cli_add_command_line(c, "hostname h%d", k);
         return done(c);
       }},
      {"add_fq_command_line",
       [](_cli_data_t* c) {
         cli_add_fq_command_line(s(c, "<a>"));
         return done(c);
       }},
      {"del_fq_command_line",
       [](_cli_data_t* c) {
         cli_del_fq_command_line(s(c, "<a>"));
         return done(c);
       }},
      // Dynamic items, ranges, parse conditions, tags, exit commands
      {"add_dynamic_item",
       [](_cli_data_t* c) {
         cli_add_dynamic_item(s(c, "<a>"), s(c, "<b>"));
         return done(c);
       }},
      {"add_dynamic_item_with_help",
       [](_cli_data_t* c) {
         cli_add_dynamic_item_with_help(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"));
         return done(c);
       }},
      {"add_dynamic_item_with_pid",
       [](_cli_data_t* c) {
         cli_add_dynamic_item_with_pid(s(c, "<a>"), s(c, "<b>"), u(c, "<c>"), s(c, "<d>"));
         return done(c);
       }},
      {"add_dynamic_item_for_vrf",
       [](_cli_data_t* c) {
         cli_add_dynamic_item_for_vrf(s(c, "<a>"), u(c, "<b>"), s(c, "<c>"), s(c, "<d>"));
         return done(c);
       }},
      {"del_dynamic_item",
       [](_cli_data_t* c) {
         cli_del_dynamic_item(s(c, "<a>"), s(c, "<b>"));
         return done(c);
       }},
      {"del_dynamic_item_with_pid",
       [](_cli_data_t* c) {
         cli_del_dynamic_item_with_pid(s(c, "<a>"), s(c, "<b>"), u(c, "<c>"));
         return done(c);
       }},
      {"del_dynamic_item_for_vrf",
       [](_cli_data_t* c) {
         cli_del_dynamic_item_for_vrf(s(c, "<a>"), u(c, "<b>"), s(c, "<c>"));
         return done(c);
       }},
      {"del_dynamic_token",
       [](_cli_data_t* c) {
         cli_del_dynamic_token(s(c, "<a>"));
         return done(c);
       }},
      {"set_dynamic_integer_range",
       [](_cli_data_t* c) {
         int lower = i(c, "<b>"), upper = i(c, "<c>");
         cli_set_dynamic_integer_range(s(c, "<a>"), &lower, &upper);
         return done(c);
       }},
      {"set_dynamic_uinteger_range",
       [](_cli_data_t* c) {
         unsigned lower = u(c, "<b>"), upper = u(c, "<c>");
         cli_set_dynamic_uinteger_range(s(c, "<a>"), &lower, &upper);
         return done(c);
       }},
      {"set_dynamic_hex_range",
       [](_cli_data_t* c) {
         unsigned lower = u(c, "<b>"), upper = u(c, "<c>");
         cli_set_dynamic_hex_range(s(c, "<a>"), &lower, &upper);
         return done(c);
       }},
      {"set_dynamic_longlong_range",
       [](_cli_data_t* c) {
         long long lower = ll(c, "<b>"), upper = ll(c, "<c>");
         cli_set_dynamic_longlong_range(s(c, "<a>"), &lower, &upper);
         return done(c);
       }},
      {"set_parse_condition",
       [](_cli_data_t* c) {
         cli_set_parse_condition(s(c, "<a>"));
         return done(c);
       }},
      {"unset_parse_condition",
       [](_cli_data_t* c) {
         cli_unset_parse_condition(s(c, "<a>"));
         return done(c);
       }},
      {"add_comp_tag_data",
       [](_cli_data_t* c) {
         cli_add_comp_tag_data(s(c, "<a>"), s(c, "<b>"), i(c, "<c>"), u(c, "<d>"));
         return done(c);
       }},
      {"del_comp_tag_data",
       [](_cli_data_t* c) {
         cli_del_comp_tag_data(s(c, "<a>"), s(c, "<b>"), i(c, "<c>"));
         return done(c);
       }},
      {"purge_my_cmd",
       [](_cli_data_t* c) {
         cli_purge_my_cmd(s(c, "<a>"), s(c, "<b>"));
         return done(c);
       }},
      {"db_del_mode", [](_cli_data_t* c) { return rc(c, cli_db_del_mode(s(c, "<a>"), s(c, "<b>"), s(c, "<c>"))); }},
      {"register_exit_cmd",
       [](_cli_data_t* c) {
         int result = cli_register_exit_cmd(s(c, "<a>"), [](_cli_data_t*, void*) { return 0; }, nullptr);
         fixed_string_c name;
         name.format(CLI_EXIT_CMD_FORMAT, s(c, "<a>"));
         return cli_cmd_printf(c, "rc=%d registered=%d", result,
                               cli_component_g.find_command(name.c_str()) != nullptr ? 1 : 0);
       }},
      {"deregister_exit_cmd", [](_cli_data_t* c) { return rc(c, cli_deregister_exit_cmd(s(c, "<a>"))); }},
      // Interface configuration
      {"exists_if_command_name",
       [](_cli_data_t* c) { return rc(c, cli_exists_if_command_name(u(c, "<a>"), s(c, "<b>"))); }},
      {"purge_interface_config", [](_cli_data_t* c) { return rc(c, cli_purge_interface_config(s(c, "<a>"))); }},
      {"add_commands_all_if",
       [](_cli_data_t* c) {
         unsigned ifs[3] = {u(c, "<b>"), u(c, "<c>"), u(c, "<d>")};
         return rc(c, cli_add_commands_all_if(msg_of(c).has_tlv(TLV_TYPE_ANY, "<null>") ? nullptr : ifs,
                                              u(c, "<count>"), s(c, "<a>")));
       }},
      {"del_commands_all_if",
       [](_cli_data_t* c) {
         unsigned ifs[3] = {u(c, "<b>"), u(c, "<c>"), u(c, "<d>")};
         return rc(c, cli_del_commands_all_if(msg_of(c).has_tlv(TLV_TYPE_ANY, "<null>") ? nullptr : ifs,
                                              u(c, "<count>"), s(c, "<a>")));
       }},
      {"update_interface",
       [](_cli_data_t* c) {
         cli_update_interface(s(c, "<a>"), i(c, "<b>"));
         return done(c);
       }},
      // Sessions, locks, running configuration, restart, debug save
      {"get_running_config",
       [](_cli_data_t* c) {
         fixed_string_c file;
         int result = cli_get_running_config(file, s(c, "<a>"), u(c, "<b>"), u(c, "<c>"));
         return cli_cmd_printf(c, "rc=%d file=%s", result, file.c_str());
       }},
      {"get_rc_suppressed",
       [](_cli_data_t* c) {
         static char file[CLI_RC_FILE_NAME_MAX];
         int result = cli_get_rc_suppressed(file);
         return cli_cmd_printf(c, "rc=%d file=%s", result, file);
       }},
      {"lock_config_file",
       [](_cli_data_t* c) {
         fixed_string_c user, tty;
         int result = cli_lock_config_file(s(c, "<a>"), s(c, "<b>"), user, tty);
         return cli_cmd_printf(c, "rc=%d user=%s tty=%s", result, user.c_str(), tty.c_str());
       }},
      {"unlock_config_file", [](_cli_data_t* c) { return rc(c, cli_unlock_config_file(s(c, "<a>"))); }},
      {"terminate_session", [](_cli_data_t* c) { return rc(c, cli_terminate_session(s(c, "<a>"))); }},
      {"save_debug_cmd",
       [](_cli_data_t* c) {
         cli_save_debug_cmd(s(c, "<a>"), s(c, "<b>"));
         return done(c);
       }},
      {"set_inherit_attribute",
       [](_cli_data_t* c) { return rc(c, cli_set_inherit_attribute(c, i(c, "<a>"), i(c, "<b>"))); }},
      {"restart_me", [](_cli_data_t* c) { return rc(c, cli_restart_me()); }},
      // Readiness
      {"send_my_cli_done", [](_cli_data_t* c) { return rc(c, cli_send_my_cli_done()); }},
  };
  return table;
}

int t_call(_cli_data_t* cdata, void*) {
  const char* op = s(cdata, "<op>");
  auto it = calls().find(op != nullptr ? op : "");
  if (it == calls().end()) {
    cli_cmd_printf(cdata, "unknown op %s", op != nullptr ? op : "(none)");
    return -1;
  }
  it->second(cdata);
  return 0;
}

int t_log(_cli_data_t* cdata, void*) {
  const char* id = s(cdata, "<id>");
  if (!g_order.empty()) g_order += ' ';
  g_order += id != nullptr ? id : "?";
  cli_cmd_printf(cdata, "%s", id != nullptr ? id : "?");
  return 0;
}

int t_nop(_cli_data_t*, void*) { return 0; }

int t_order(_cli_data_t* cdata, void*) {
  cli_cmd_printf(cdata, "%s", g_order.c_str());
  return 0;
}

int t_go(_cli_data_t*, void*) {
  g_go = 1;
  sem_post(&g_main);
  return 0;
}

int t_quit(_cli_data_t*, void*) {
  g_quit = 1;
  sem_post(&g_main);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: client_peer NAME [TAG] [--no-sdb]\n");
    return 2;
  }
  const char* tag = argc > 2 && strncmp(argv[2], "--", 2) != 0 ? argv[2] : "";
  bool no_sdb = false;
  for (int k = 2; k < argc; ++k) no_sdb |= strcmp(argv[k], "--no-sdb") == 0;
  sem_init(&g_main, 0, 0);
  im_register_if("Ethernet1/1", 1);

  cli_register_cmd("t_call", t_call, nullptr);
  cli_register_cmd("t_log", t_log, nullptr);
  cli_register_cmd("t_order", t_order, nullptr);
  cli_register_cmd("t_nop", t_nop, nullptr);
  cli_register_cmd("t_go", t_go, nullptr);
  cli_register_cmd("t_quit", t_quit, nullptr);
  // -500: the shared database could not be opened (a build without SQLite); the component serves all the same.
  const int rc = cli_init(argv[1], tag, nullptr);
  if (rc != 0 && rc != CLI_ERR_GENERAL) return 3;
  if (no_sdb) cli_component_g.set_sdb_open(0);

  // Start-up ends when the test says so: a request of start-up posted to the component itself, then the
  // readiness handshake behind it.
  bool started = false;
  while (!g_quit) {
    if (sem_wait(&g_main) != 0) continue;
    if (g_go && !started) {
      started = true;
      msg_c posted;
      posted.set(CLI_COMMAND_FIELD, "t_log");
      posted.set("<id>", "posted");
      cli_post_to_self(posted);
      cli_ready();
    }
  }
  cli_exit_thread();
  return 0;
}
