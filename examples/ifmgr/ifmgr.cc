// ifmgr, a sample component: the interface manager of a small switch, written as a model to copy.
//
// It owns the interfaces Ethernet1/1 to Ethernet1/48, Ethernet2/1 to Ethernet2/8 and mgmt0, and serves the
// commands of its grammar file (ifmgr.grammar, beside this file):
//
//     configure
//       interface Ethernet1/1-4, Ethernet2/1     enters the interface mode for every interface of the list
//         description uplink to core            } apply to each interface of the list, and are recorded in the
//         shutdown / no shutdown                } CLI server's configuration database, one line per interface
//     show interface [Ethernet1/1-4]            a long listing, paged by the server
//     show interface brief [| xml]              one line per interface, or one XML row each
//     show interface-manager version [threads]  build information
//     debug interface-manager events            a debug switch: every configuration change is logged
//
// The life of the component, in main below: register the interfaces and the callbacks, cli_init, ask for the
// stored configuration to be replayed into the callbacks, cli_ready; then serve until SIGTERM. Every callback
// runs on the library's CLI thread, one at a time (the replay as well), so the component's state needs no lock.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "cli_common/cli.h"
#include "examples/common/sample_support.h"
#include "platform/im/if_index.h"
#include "platform/im/im.h"

namespace {

// The component's name: the grammar file's "component" line says the same.
const char kName[] = "ifmgr";
// Longest description, as the grammar's help says.
const size_t kDescriptionMax = 80;
// A listing hands its text to the server every few interfaces, so that the pager shows it as it comes and can
// stop the listing when the user has seen enough.
const int kFlushEvery = 8;

struct interface_s {
  uint32_t index = 0;
  char name[IF_INDEX_NAME_MAX] = "";
  bool shutdown = false;
  std::string description;
};

// ---- State (the CLI thread's alone once cli_init has run) ----

// The device's interfaces, in index order (Ethernet1/1 .. Ethernet1/48, Ethernet2/1 .., mgmt0).
std::map<uint32_t, interface_s> g_interfaces;
// Set by "debug interface-manager events" (cli_register_debug_boolean writes it).
int g_debug_events = 0;
// The hook around the configuration commands: it counts what the replay runs and logs changes while the debug
// switch is on.
sample_change_log_s g_changes = {kName, &g_debug_events, 0};

// ---- Helpers ----

void add_interface(unsigned kind, unsigned slot, unsigned port) {
  interface_s intf;
  intf.index = if_index_make(kind, slot, port);
  snprintf_if_index(intf.name, sizeof intf.name, intf.index);
  g_interfaces[intf.index] = intf;
  // The interface manager's table is where the library looks before it replays an interface's lines.
  im_register_if(intf.name, 1);
}

// Calls `fn` for every interface of `range` that the device has. Returns the first member it does not have,
// 0 when it has them all.
template <typename Fn>
uint32_t for_each_interface(const orle_intf_range_t_* range, Fn fn) {
  uint32_t missing = 0;
  for (uint32_t r = 0; r < range->count; ++r) {
    const orle_intf_mono_range_& span = range->ranges[r];
    uint32_t index = span.first;
    for (;;) {
      auto it = g_interfaces.find(index);
      if (it != g_interfaces.end()) {
        fn(it->second);
      } else if (missing == 0) {
        missing = index;
      }
      // The walk ends at the range's last member, and at once for a range that is no range of interfaces.
      if (if_index_get_next_if_index_in_range(span.first, span.last, index, &index) != 0) break;
    }
  }
  return missing;
}

// The interfaces of the interface mode the command runs in: the list that "interface ..." received, which
// travels with every command of the mode labelled with the path of the mode it was typed in.
const orle_intf_range_t_* mode_interfaces(_cli_data_t* cdata) {
  orle_intf_range_t_* range = nullptr;
  return cli_mget_vinterface_range(cdata, "/exec/configure", "<interface>", &range) ? range : nullptr;
}

// Records (add) or removes one configuration line of one interface in the server's configuration database.
// The line is written as a fully-qualified command, the interface's mode and then the command, so that each
// interface of a range gets its own line ("interface Ethernet1/2" then "description uplink").
void store_line(_cli_data_t* cdata, bool add, const interface_s& intf, const std::string& command) {
  if (sample_replaying()) return;
  char fq[256] = "";
  cli_create_fq_command(fq, sizeof fq, "interface %s", intf.name);
  cli_create_fq_command(fq, sizeof fq, "%s", command.c_str());
  // The line is passed as an argument, never as the format: a description may hold a '%'.
  if (add) {
    cli_add_command_line(cdata, "%s", fq);
  } else {
    cli_del_command_line(cdata, "%s", fq);
  }
}

const char* admin_state(const interface_s& intf) { return intf.shutdown ? "down" : "up"; }

// The interface's XML row: one value per tag.
void xml_row(_cli_data_t* cdata, const interface_s& intf) {
  cli_xml_output(cdata, "%s %s %s %s\n", intf.name, admin_state(intf), admin_state(intf),
                 intf.description.c_str(), "interface", "state", "admin_state", "description");
}

// ---- Configuration commands ----

// interface <list>: the mode is entered when every interface of the list exists.
int ifmgr_interface(_cli_data_t* cdata, void*) {
  orle_intf_range_t_* range = nullptr;
  if (!cli_get_vinterface_range(cdata, "<interface>", &range)) return CLI_ERR_INVALID_ARG;
  uint32_t missing = for_each_interface(range, [](interface_s&) {});
  if (missing != 0) {
    char name[IF_INDEX_NAME_MAX];
    snprintf_if_index(name, sizeof name, missing);
    cli_cmd_printf(cdata, "%% Interface %s does not exist\n", name);
    return CLI_ERR_INVALID_INTERFACE;
  }
  return CLI_OK;
}

// description <text> / no description
int ifmgr_description(_cli_data_t* cdata, void*) {
  const orle_intf_range_t_* range = mode_interfaces(cdata);
  if (range == nullptr) return CLI_ERR_MODE;
  bool remove = cli_is_set(cdata, "no");
  const char* text = "";
  if (!remove) {
    if (!cli_get_string(cdata, "<text>", &text)) return CLI_ERR_INVALID_ARG;
    if (!sample_text_is_printable(text, kDescriptionMax)) {
      cli_cmd_printf(cdata, "%% A description is at most %zu printable characters\n", kDescriptionMax);
      return CLI_ERR_INVALID_ARG;
    }
  }
  for_each_interface(range, [&](interface_s& intf) {
    if (!remove && intf.description == text) return;
    // The old line goes first: the database keeps lines, and "description old" is another line.
    if (!intf.description.empty()) store_line(cdata, false, intf, "description " + intf.description);
    intf.description = text;
    if (!remove) store_line(cdata, true, intf, "description " + intf.description);
  });
  return CLI_OK;
}

// shutdown / no shutdown. Only "shutdown" is a line of the configuration: "no shutdown" is the default.
int ifmgr_shutdown(_cli_data_t* cdata, void*) {
  const orle_intf_range_t_* range = mode_interfaces(cdata);
  if (range == nullptr) return CLI_ERR_MODE;
  bool down = !cli_is_set(cdata, "no");
  for_each_interface(range, [&](interface_s& intf) {
    if (intf.shutdown == down) return;
    intf.shutdown = down;
    store_line(cdata, down, intf, "shutdown");
  });
  return CLI_OK;
}

// ---- Show commands ----

// show interface [<list>]: several lines per interface, long enough to be paged.
int ifmgr_show_interface(_cli_data_t* cdata, void*) {
  orle_intf_range_t_* range = nullptr;
  bool some = cli_get_vinterface_range(cdata, "<interface>", &range) != 0;
  int shown = 0;
  for (auto& entry : g_interfaces) {
    const interface_s& intf = entry.second;
    if (some) {
      // Only the members of the list.
      bool member = false;
      for (uint32_t r = 0; r < range->count && !member; ++r) {
        member = intf.index >= range->ranges[r].first && intf.index <= range->ranges[r].last;
      }
      if (!member) continue;
    }
    if (cli_output_is_xml(cdata)) {
      xml_row(cdata, intf);
    } else {
      bool mgmt = if_index_kind(intf.index) == IF_INDEX_KIND_MGMT;
      cli_cmd_printf(cdata, "%s is %s\n", intf.name, admin_state(intf));
      cli_cmd_printf(cdata, "  admin state is %s\n", admin_state(intf));
      if (!intf.description.empty()) cli_cmd_printf(cdata, "  Description: %s\n", intf.description.c_str());
      cli_cmd_printf(cdata, "  Hardware: %s, address: 0200.%04x.%04x\n", mgmt ? "GigabitEthernet" : "10000 Ethernet",
                     intf.index >> 16, intf.index & 0xffff);
      cli_cmd_printf(cdata, "  MTU 1500 bytes, BW %s Kbit\n\n", mgmt ? "1000000" : "10000000");
    }
    if (++shown % kFlushEvery == 0) cli_cmd_printf_flush(cdata);
    // The user pressed q at the pager: nothing more of this listing is wanted.
    if (cli_is_output_stop(cdata)) {
      if (g_debug_events) sample_log(kName, "show interface stopped by the user after %d interfaces", shown);
      break;
    }
  }
  if (some && shown == 0 && !cli_output_is_xml(cdata)) cli_cmd_printf(cdata, "%% No such interface\n");
  return CLI_OK;
}

// show interface brief: a table, or one XML row per interface.
int ifmgr_show_interface_brief(_cli_data_t* cdata, void*) {
  static const char kRule[] =
      "--------------------------------------------------------------------------------\n";
  if (!cli_output_is_xml(cdata)) {
    cli_cmd_printf(cdata, "%s%-16s %-7s %-7s %s\n%s", kRule, "Interface", "Status", "Admin", "Description", kRule);
  }
  int shown = 0;
  for (auto& entry : g_interfaces) {
    const interface_s& intf = entry.second;
    if (cli_output_is_xml(cdata)) {
      xml_row(cdata, intf);
    } else {
      cli_cmd_printf(cdata, "%-16s %-7s %-7s %s\n", intf.name, admin_state(intf), admin_state(intf),
                     intf.description.c_str());
    }
    if (++shown % (4 * kFlushEvery) == 0) cli_cmd_printf_flush(cdata);
    if (cli_is_output_stop(cdata)) break;
  }
  return CLI_OK;
}

// show interface-manager version [threads]: the library's build-information output.
int ifmgr_show_version(_cli_data_t* cdata, void*) {
  cli_print_build_info(cdata, kName, SAMPLE_VERSION, SAMPLE_BUILT, "interface manager sample");
  return CLI_OK;
}

// ---- Around the commands ----

// The replay's completion command: every stored line has been run.
int configuration_restored(_cli_data_t*, void*) {
  sample_log(kName, "configuration restored: %u lines replayed", g_changes.replayed);
  return CLI_OK;
}

}  // namespace

int main() {
  sample_block_stop_signals();

  // The device's interfaces, before the replay looks for them.
  for (unsigned port = 1; port <= 48; ++port) add_interface(IF_INDEX_KIND_ETH, 1, port);
  for (unsigned port = 1; port <= 8; ++port) add_interface(IF_INDEX_KIND_ETH, 2, port);
  add_interface(IF_INDEX_KIND_MGMT, 0, 0);

  // Callbacks under the names the grammar file gives them; registered before cli_init, so that no command of
  // ours can arrive before its callback.
  cli_register_cmd("ifmgr_interface", ifmgr_interface, nullptr);
  cli_register_cmd("ifmgr_description", ifmgr_description, nullptr);
  cli_register_cmd("ifmgr_shutdown", ifmgr_shutdown, nullptr);
  cli_register_cmd("ifmgr_show_interface", ifmgr_show_interface, nullptr);
  cli_register_cmd("ifmgr_show_interface_brief", ifmgr_show_interface_brief, nullptr);
  cli_register_cmd("ifmgr_show_version", ifmgr_show_version, nullptr);
  cli_register_debug_boolean("ifmgr_debug_events", &g_debug_events);
  cli_register_cmd(CLI_DONE_COMMAND, configuration_restored, nullptr);
  cli_register_pre_hook(sample_change_hook, &g_changes);
  cli_register_cmd_hook("ifmgr_description");
  cli_register_cmd_hook("ifmgr_shutdown");

  // Start the library: the CLI thread, the registration with the server, the stored configuration.
  int rc = cli_init(kName, "", nullptr);
  if (!sample_started(kName, rc)) return 1;

  // Ask for the stored configuration, then declare the start-up done. Both are posted to the CLI thread in
  // this order: the readiness marker runs after the replay, and commands held back until then run after it.
  cli_send_my_commands();
  cli_ready();
  sample_log(kName, "started with %zu interfaces", g_interfaces.size());

  int sig = sample_wait_for_stop();
  sample_log(kName, "stopping (signal %d)", sig);
  cli_exit_thread();
  return 0;
}
