// A component for the tests of the CLI server and the shell: it registers as "vlanmgr" (or the name given as
// its argument) and answers the commands of the tests' grammar, then runs until SIGTERM.
//   vlan_enter  prints the mode path and the VLAN list it received, returns 0
//   vlan_show   prints "VLAN <n>" lines (100, or <n>), flushing every 10 lines so that each chunk is paged;
//               asked for XML, one row per VLAN with the value tagged "id"
//   vlan_fail   prints the mode's VLAN list as seen from the sub-mode and returns -6
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_output.h"
#include "platform/im/orle_range.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

void print_ranges(_cli_data_t* cdata, const orle_int_multi_range_* r) {
  for (uint32_t i = 0; r && i < r->count; ++i) {
    cli_cmd_printf(cdata, "%s%d-%d", i ? "," : "", r->ranges[i].first, r->ranges[i].last);
  }
}

int vlan_enter(_cli_data_t* cdata, void*) {
  const char* mode = "?";
  cli_get_string(cdata, "_CLI_MODE_FIELD", &mode);
  orle_int_multi_range_* r = nullptr;
  cli_get_vlan_mrange(cdata, "<vlan-id-create-delete>", &r);
  cli_cmd_printf(cdata, "%s %s ", cli_is_set(cdata, "no") ? "deleting" : "creating", mode);
  print_ranges(cdata, r);
  cli_cmd_printf(cdata, "\n");
  return 0;
}

int vlan_show(_cli_data_t* cdata, void*) {
  int n = 100;
  cli_get_integer(cdata, "<n>", &n);
  for (int i = 1; i <= n && !cli_is_output_stop(cdata); ++i) {
    if (cli_output_is_xml(cdata)) {
      cli_xml_output(cdata, "VLAN %d\n", i, "id");
      continue;
    }
    cli_cmd_printf(cdata, "VLAN %d\n", i);
    if (i % 10 == 0) cli_cmd_printf_flush(cdata);
  }
  return 0;
}

int vlan_fail(_cli_data_t* cdata, void*) {
  orle_int_multi_range_* r = nullptr;
  cli_mget_integer_mrange(cdata, "/exec/configure", "<vlan-id-create-delete>", &r);
  cli_cmd_printf(cdata, "cannot fail VLAN ");
  print_ranges(cdata, r);
  cli_cmd_printf(cdata, "\n");
  return -6;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "vlanmgr";
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigaction(SIGTERM, &sa, nullptr);
  cli_register_cmd("vlan_enter", vlan_enter, nullptr);
  cli_register_cmd("vlan_show", vlan_show, nullptr);
  cli_register_cmd("vlan_fail", vlan_fail, nullptr);
  // Without its shared database (a build without SQLite) the component still serves commands.
  int rc = cli_init(name, "", nullptr);
  if (rc != 0) fprintf(stderr, "%s: cli_init: %d, serving without stored configuration\n", name, rc);
  if (!cli_component_g.thread_started()) return 1;
  printf("ready\n");
  fflush(stdout);
  while (!g_stop) pause();
  cli_exit_thread();
  return 0;
}
