// A component's first use of the installed library: build an argument list, write its byte form, read it back.
#include "cli_common/cli.h"

#include <stdio.h>
#include <string.h>

int main() {
  tlv_ptrs_c args;
  if (!args.add_string("<interface>", "Ethernet1/1")) return 1;
  char buf[256];
  int n = args.serialize(buf, sizeof buf);
  tlv_ptrs_c back;
  const char* name = nullptr;
  if (n <= 20 || back.deserialize(buf, n) != 1 || !back.get_string("<interface>", &name, nullptr)) return 2;
  if (strcmp(name, "Ethernet1/1") != 0) return 3;
  if (strcmp(cli_get_error_string(CLI_ERR_GENERAL), "General Error") != 0) return 4;
  printf("ok %d bytes\n", n);
  return 0;
}
