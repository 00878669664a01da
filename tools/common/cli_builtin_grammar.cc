// The CLI server's own grammar, kept in the binary so that the server always has its root and configuration
// modes, whatever the grammar directory holds. The fq elements "ex" and "conf" are those every stored
// configuration line begins with.
#include "tools/common/cli_builtin_grammar.h"

const char* cli_builtin_grammar() {
  return R"grammar(# The CLI server's own modes and commands.
component clis

mode exec prompt "" fq ex help "Commands of the device"
mode configure parent exec prompt config fq conf help "Configuration mode"

help no "Negate a command or set its defaults"
help show "Show running system information"

command clis_configure
    modes exec
    syntax configure [terminal]
    enters configure
    help configure "Enter configuration mode"
    help terminal "Configure from the terminal"

command clis_exit
    modes *
    syntax exit
    exits
    help exit "Leave the current mode (the session, in exec mode)"

command clis_end
    modes *
    syntax end
    ends
    help end "Return to exec mode"

command clis_show_cli_components
    modes *
    syntax show cli components
    help cli "The command line"
    help components "Components registered with the CLI server"

command clis_show_running_config
    modes *
    syntax show running-config
    help running-config "The configuration as it runs"
)grammar";
}
