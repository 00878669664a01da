// The grammar of the test component that keeps configuration (tests/helpers/config_component.cc): component
// "cfgmgr" with an interface mode and a VLAN mode entered per member of a range, and "cfgaux", a second
// instance of the same program.
#ifndef TESTS_UNIT_SUPPORT_CONFIG_GRAMMAR_H
#define TESTS_UNIT_SUPPORT_CONFIG_GRAMMAR_H

namespace cli_test {

inline const char* config_grammar() {
  return R"(component cfgmgr
mode if parent configure prompt config-if help "Interface mode"
mode vlan parent configure prompt config-vlan help "VLAN mode"
help <interface> "Interfaces"
help <vlan-id> "VLAN ids"
help <name> "A name"
help request "Call the library"
help <what> "What"
help <arg> "Argument"
command cfg_hostname
    modes configure
    syntax hostname <name:word>
    help hostname "The host name"
command cfg_interface
    modes configure
    syntax [no] interface <interface:ifrange>
    enters if
    per-member
    help interface "An interface"
command cfg_description
    modes if
    syntax description <text:line>
    syntax no description
    help description "Describe it"
    help <text> "Text"
command cfg_vlan
    modes configure
    syntax [no] vlan <vlan-id:mrange:1-4094>
    enters vlan
    per-member
    help vlan "VLANs"
command cfg_name
    modes vlan
    syntax name <name:word>
    help name "Name it"
command cfg_route
    modes configure
    syntax [no] ip route <id:uinteger>
    help ip "IP"
    help route "A route"
    help <id> "Its number"
command cfg_fail
    modes configure
    syntax fail
    help fail "Fail"
command cfg_secret
    modes configure
    syntax secret
    conditional
    help secret "Hidden"
command cfg_show
    modes *
    syntax show cfg
    help cfg "The component"
command cfg_request
    modes exec
    syntax request <what:word> [ <arg:line> ]
component cfgaux
command aux_request
    modes exec
    syntax aux request <what:word> [ <arg:line> ]
    help aux "The second instance"
)";
}

}  // namespace cli_test

#endif
