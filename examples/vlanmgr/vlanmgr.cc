// vlanmgr, a sample component: the VLAN manager of a small switch, written as a model to copy.
//
// It keeps the VLANs of the device (VLAN 1, "default", always exists) and serves the commands of its grammar
// file (vlanmgr.grammar, beside this file):
//
//     configure
//       vlan 10-20,30          creates the VLANs and enters the VLAN mode for all of them; recorded in the CLI
//                              server's configuration database, one line per VLAN
//         name office          names every VLAN of the mode (recorded under each VLAN's line)
//       no vlan 10-20          deletes VLANs and their lines
//     show vlan [brief | id 10-20] [| xml]     a listing long enough to be paged
//     show vlan name office                    the names are dynamic items: '?' and TAB offer them
//     show vlan-manager version [threads]      build information
//     debug vlan-manager events                a debug switch: every configuration change is logged
//
// The life of the component, in main below: register the callbacks, cli_init, ask for the stored
// configuration to be replayed into the callbacks, cli_ready; then serve until SIGTERM. Every callback runs on
// the library's CLI thread, one at a time (the replay as well), so the component's state needs no lock.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "cli_common/cli.h"
#include "examples/common/sample_support.h"

namespace {

// The component's name: the grammar file's "component" line says the same.
const char kName[] = "vlanmgr";
// The dynamic token whose items are the names the VLANs carry (the grammar's <vlan-name:token:vlan-names>).
const char kNameToken[] = "vlan-names";
const int kDefaultVlan = 1;
const size_t kNameMax = 32;
// A listing hands its text to the server every few VLANs, so that the pager shows it as it comes and can stop
// the listing when the user has seen enough.
const int kFlushEvery = 20;

struct vlan_s {
  std::string name;  // empty: the default name, "VLAN0010"
};

// ---- State (the CLI thread's alone once cli_init has run) ----

// The device's VLANs by id.
std::map<int, vlan_s> g_vlans;
// Set by "debug vlan-manager events" (cli_register_debug_boolean writes it).
int g_debug_events = 0;
// The hook around the configuration commands: it counts what the replay runs and logs changes while the debug
// switch is on.
sample_change_log_s g_changes = {kName, &g_debug_events, 0};

// ---- Helpers ----

std::string shown_name(int id, const vlan_s& vlan) {
  if (!vlan.name.empty()) return vlan.name;
  if (id == kDefaultVlan) return "default";
  char text[16];
  snprintf(text, sizeof text, "VLAN%04d", id);
  return text;
}

// Calls `fn` for every id of a VLAN list, in the order given.
template <typename Fn>
void for_each_id(const orle_int_multi_range_* list, Fn fn) {
  for (uint32_t r = 0; r < list->count; ++r) {
    for (int64_t id = list->ranges[r].first; id <= list->ranges[r].last; ++id) fn(static_cast<int>(id));
  }
}

bool in_list(const orle_int_multi_range_* list, int id) {
  for (uint32_t r = 0; r < list->count; ++r) {
    if (id >= list->ranges[r].first && id <= list->ranges[r].last) return true;
  }
  return false;
}

// The VLAN list of the VLAN mode the command runs in: the list that "vlan ..." received, which travels with
// every command of the mode labelled with the path of the mode it was typed in.
const orle_int_multi_range_* mode_vlans(_cli_data_t* cdata) {
  orle_int_multi_range_* list = nullptr;
  return cli_mget_integer_mrange(cdata, "/exec/configure", "<vlan-id>", &list) ? list : nullptr;
}

// Records (add) or removes a configuration line in the server's configuration database, as a fully-qualified
// command: the VLAN's own line ("vlan 10"), or a line of its mode ("vlan 10", then "name office").
void store_line(_cli_data_t* cdata, bool add, int id, const std::string& command) {
  if (sample_replaying()) return;
  char fq[256] = "";
  cli_create_fq_command(fq, sizeof fq, "vlan %d", id);
  if (!command.empty()) cli_create_fq_command(fq, sizeof fq, "%s", command.c_str());
  if (add) {
    cli_add_command_line(cdata, "%s", fq);
  } else {
    cli_del_command_line(cdata, "%s", fq);
  }
}

// The names VLANs carry are the items of kNameToken; an item goes when the last VLAN of that name does.
bool name_in_use(const std::string& name, int except) {
  for (const auto& v : g_vlans) {
    if (v.first != except && v.second.name == name) return true;
  }
  return false;
}

void set_name(_cli_data_t* cdata, int id, vlan_s& vlan, const std::string& name) {
  if (vlan.name == name) return;
  if (!vlan.name.empty()) {
    store_line(cdata, false, id, "name " + vlan.name);
    if (!name_in_use(vlan.name, id)) cli_del_dynamic_item(kNameToken, vlan.name.c_str());
  }
  vlan.name = name;
  if (!name.empty()) {
    store_line(cdata, true, id, "name " + name);
    cli_add_dynamic_item(kNameToken, name.c_str());
  }
}

bool valid_name(const char* name) {
  if (!sample_text_is_printable(name, kNameMax) || name[0] == '\0') return false;
  for (const char* p = name; *p; ++p) {
    bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-' ||
              *p == '_' || *p == '.';
    if (!ok) return false;
  }
  return true;
}

// ---- Configuration commands ----

// vlan <list>: creates the VLANs that do not exist yet. no vlan <list>: deletes them with their lines.
int vlanmgr_vlan(_cli_data_t* cdata, void*) {
  orle_int_multi_range_* list = nullptr;
  if (!cli_get_vlan_mrange(cdata, "<vlan-id>", &list)) return CLI_ERR_INVALID_ARG;
  if (cli_is_set(cdata, "no")) {
    // Checked before anything changes: a command is done whole or not at all.
    if (in_list(list, kDefaultVlan)) {
      cli_cmd_printf(cdata, "%% VLAN %d is the default VLAN and cannot be deleted\n", kDefaultVlan);
      return CLI_ERR_INVALID_ARG;
    }
    for_each_id(list, [&](int id) {
      auto it = g_vlans.find(id);
      if (it == g_vlans.end()) return;
      set_name(cdata, id, it->second, "");
      store_line(cdata, false, id, "");
      g_vlans.erase(it);
    });
    return CLI_OK;
  }
  for_each_id(list, [&](int id) {
    if (g_vlans.count(id)) return;
    g_vlans[id] = vlan_s();
    if (id != kDefaultVlan) store_line(cdata, true, id, "");
  });
  return CLI_OK;
}

// name <name> / no name, for every VLAN of the mode.
int vlanmgr_name(_cli_data_t* cdata, void*) {
  const orle_int_multi_range_* list = mode_vlans(cdata);
  if (list == nullptr) return CLI_ERR_MODE;
  const char* name = "";
  if (!cli_is_set(cdata, "no")) {
    if (!cli_get_string(cdata, "<name>", &name)) return CLI_ERR_INVALID_ARG;
    if (!valid_name(name)) {
      cli_cmd_printf(cdata, "%% A VLAN name is 1 to %zu letters, digits, '-', '_' and '.'\n", kNameMax);
      return CLI_ERR_INVALID_ARG;
    }
  }
  if (in_list(list, kDefaultVlan)) {
    cli_cmd_printf(cdata, "%% The name of VLAN %d cannot be changed\n", kDefaultVlan);
    return CLI_ERR_INVALID_ARG;
  }
  // The VLANs of the mode exist (entering it created them), but a replay may run a VLAN's lines before the
  // VLAN's own line: the id alone makes the VLAN.
  for_each_id(list, [&](int id) { set_name(cdata, id, g_vlans[id], name); });
  return CLI_OK;
}

// ---- Show commands ----

void vlan_row(_cli_data_t* cdata, int id, const vlan_s& vlan) {
  std::string name = shown_name(id, vlan);
  if (cli_output_is_xml(cdata)) {
    cli_xml_output(cdata, "%d %s %s\n", id, name.c_str(), "active", "vlan_id", "name", "status");
  } else {
    cli_cmd_printf(cdata, "%-4d %-32s %-9s\n", id, name.c_str(), "active");
  }
}

// Prints the VLANs that `wanted` accepts: the table of names, and, unless brief, the table of types after it.
template <typename Pred>
void show_vlans(_cli_data_t* cdata, bool brief, Pred wanted) {
  bool xml = cli_output_is_xml(cdata);
  if (!xml) cli_cmd_printf(cdata, "\nVLAN Name                             Status\n---- -------------------------------- ---------\n");
  int shown = 0;
  for (const auto& v : g_vlans) {
    if (!wanted(v.first, v.second)) continue;
    vlan_row(cdata, v.first, v.second);
    if (++shown % kFlushEvery == 0) cli_cmd_printf_flush(cdata);
    // The user pressed q at the pager: nothing more of this listing is wanted.
    if (cli_is_output_stop(cdata)) {
      if (g_debug_events) sample_log(kName, "show vlan stopped by the user after %d VLANs", shown);
      return;
    }
  }
  if (brief || xml) return;
  cli_cmd_printf(cdata, "\nVLAN Type         Vlan-mode\n---- -----        ----------\n");
  for (const auto& v : g_vlans) {
    if (!wanted(v.first, v.second)) continue;
    cli_cmd_printf(cdata, "%-4d %-12s %s\n", v.first, "enet", "CE");
    if (++shown % kFlushEvery == 0) cli_cmd_printf_flush(cdata);
    if (cli_is_output_stop(cdata)) return;
  }
}

// show vlan [brief | id <list>]
int vlanmgr_show_vlan(_cli_data_t* cdata, void*) {
  orle_int_multi_range_* list = nullptr;
  bool some = cli_get_vlan_mrange(cdata, "<vlan-id>", &list) != 0;
  show_vlans(cdata, cli_is_set(cdata, "brief"), [&](int id, const vlan_s&) { return !some || in_list(list, id); });
  return CLI_OK;
}

// show vlan name <name>
int vlanmgr_show_vlan_name(_cli_data_t* cdata, void*) {
  const char* name = "";
  if (!cli_get_string(cdata, "<vlan-name>", &name)) return CLI_ERR_INVALID_ARG;
  std::string wanted = name;
  show_vlans(cdata, false, [&](int id, const vlan_s& vlan) { return shown_name(id, vlan) == wanted; });
  return CLI_OK;
}

// show vlan-manager version [threads]: the library's build-information output.
int vlanmgr_show_version(_cli_data_t* cdata, void*) {
  cli_print_build_info(cdata, kName, SAMPLE_VERSION, SAMPLE_BUILT, "VLAN manager sample");
  return CLI_OK;
}

// ---- Around the commands ----

// The completion command of the replay of the lines outside interfaces: every stored line has been run.
int configuration_restored(_cli_data_t*, void*) {
  sample_log(kName, "configuration restored: %u lines replayed, %zu VLANs", g_changes.replayed, g_vlans.size());
  return CLI_OK;
}

}  // namespace

int main() {
  sample_block_stop_signals();
  g_vlans[kDefaultVlan] = vlan_s();

  // Callbacks under the names the grammar file gives them; registered before cli_init, so that no command of
  // ours can arrive before its callback.
  cli_register_cmd("vlanmgr_vlan", vlanmgr_vlan, nullptr);
  cli_register_cmd("vlanmgr_name", vlanmgr_name, nullptr);
  cli_register_cmd("vlanmgr_show_vlan", vlanmgr_show_vlan, nullptr);
  cli_register_cmd("vlanmgr_show_vlan_name", vlanmgr_show_vlan_name, nullptr);
  cli_register_cmd("vlanmgr_show_version", vlanmgr_show_version, nullptr);
  cli_register_debug_boolean("vlanmgr_debug_events", &g_debug_events);
  cli_register_cmd(CLI_NON_IF_DONE_COMMAND, configuration_restored, nullptr);
  cli_register_pre_hook(sample_change_hook, &g_changes);
  cli_register_cmd_hook("vlanmgr_vlan");
  cli_register_cmd_hook("vlanmgr_name");

  // Start the library: the CLI thread, the registration with the server, the stored configuration.
  int rc = cli_init(kName, "", nullptr);
  if (!sample_started(kName, rc)) return 1;

  // The default VLAN's name is an item from the start; the others come with the configuration.
  cli_add_dynamic_item(kNameToken, "default");
  // Ask for the stored configuration (a VLAN manager has no lines in interface modes), then declare the
  // start-up done. Both are posted to the CLI thread in this order: the readiness marker runs after the
  // replay, and commands held back until then run after it.
  cli_send_my_non_if_commands();
  cli_ready();
  sample_log(kName, "started");

  int sig = sample_wait_for_stop();
  sample_log(kName, "stopping (signal %d)", sig);
  cli_exit_thread();
  return 0;
}
