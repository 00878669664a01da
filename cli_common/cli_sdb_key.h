// cli_sdb_key_c: the key of one configuration record in the shared database (platform/sdb/sdb.h). It says whose
// line the record is (component identifier and tag), in which mode it was entered (mode kind and the mode's
// argument: an interface index, a VRF name, ...), which command made it (command name and fq command), and
// two ordering indexes. The store hands records out in the byte order of their keys, so the byte form below
// puts the records of one component and tag together, and a key with only identifier and tag is where a walk
// over that component's records starts.
//
// Byte form (get_sdb_key writes it, set_cli_sdb_key reads it). Every integer is 32-bit big-endian whatever the
// host, so that keys written on the device and here order alike; every text is written with its NUL, its
// length counting the NUL, and an absent text as "" (length 1):
//
//     comp id | tag length | tag | mode kind | mode value length | mode value | full-name length | full name |
//     nvgen index | file index | command length | command | fq length | fq command
//
// (mode kind zero-extended from 16 bits; the two indexes sign-extended from 16 bits). The size is 40 bytes
// plus the mode value and the four texts without their NULs. The interface index that the interface mode
// stores as its value is big-endian too.
//
// Mode kinds, the setter of each, and the value it stores:
//
//     0  none (a new key)        -                          8  set_vlan_mode(name)            name
//     1  set_exec_mode()         -                          9  set_l2_topology_mode(name)     name
//     2  set_conf_mode()         -                         10  set_l2mp_isis_mode()           the tag
//     3  set_bgp_template_mode   name                      11  set_yarv_isis_mode()           the tag
//     4  set_router_mode()       the tag                   12  set_vlan_config_mode(name)     name
//     5  set_vrf_mode(name)      name                      13  set_lisp_dynamic_eid_mode(name) name
//     6  set_if_mode(ifname)     4-byte interface index    14  set_mirlo_domain_mode(name)    name
//     7  set_lisp_site_mode      name                      15  set_yarv_site_vlan_mode(name)  name
//    16  set_kavu_apps_mode      name                      17  set_lisp_elp_mode(name)        name
//    18  (only read from records)                          19  set_ipp_mode() the tag; set_ipp_fabric_mode(name)
//    20  set_bridge_domain_mode  name
//
// A name or tag value is the text with its NUL (a null name counts as ""). The setters that store the tag copy
// the tag the key holds when they are called: set the tag first.
#ifndef CLI_COMMON_CLI_SDB_KEY_H
#define CLI_COMMON_CLI_SDB_KEY_H

#include <stdint.h>

#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"
#include "platform/sdb/sdb.h"

class cli_sdb_key_c {
 public:
  // Size of the buffer that callers serialize keys into.
  static const unsigned kBufferSize = 2000;
  // Longest fq command a key keeps (set_fq_command cuts longer ones).
  static const unsigned kFqCommandMax = 255;

  // A search key: identifier 0 (or `comp_id`) and an empty tag (or `comp_tag`), mode kind 0 without value,
  // empty texts, both indexes 0.
  cli_sdb_key_c();
  cli_sdb_key_c(int comp_id, const char* comp_tag);
  // A copy of every field, as operator= makes it.
  cli_sdb_key_c(const cli_sdb_key_c& other);

  // Copies identifier, tag, mode item, command, full name, both indexes and fq command; absent texts become
  // empty texts. When a copy cannot be had (out of memory) the field keeps its old content.
  cli_sdb_key_c& operator=(const cli_sdb_key_c& other);

  // Pattern match, this key being the pattern: 0 when the identifiers differ, when this tag is not empty and
  // differs from the other's, when this mode kind is not 0 and the mode items differ (kind, value length and
  // value bytes), or when this command is not empty and differs from the other's; else 1. Full name, indexes
  // and fq command never take part.
  int operator==(const cli_sdb_key_c& other) const;

  // ---- setters: 1, or 0 when a copy cannot be had (out of memory; the field is then unchanged) ----

  int set_comp_id(int comp_id);
  int set_comp_tag(const char* tag);
  int set_mode_fullname(const char* fullname);
  int set_command(const char* command);
  int set_nvgen_index(short index);
  int set_file_index(short index);
  // Keeps at most the first kFqCommandMax characters of `fq`.
  int set_fq_command(const char* fq);

  int set_exec_mode();
  int set_conf_mode();
  int set_bgp_template_mode(const char* name);
  int set_router_mode();
  int set_vrf_mode(const char* name);
  // The value is the interface index that orle_interface_name_to_ifindex gives for `ifname`, big-endian; 0
  // (an index that names no interface) when the name names none.
  int set_if_mode(const char* ifname);
  int set_lisp_site_mode(const char* name);
  int set_vlan_mode(const char* name);
  int set_l2_topology_mode(const char* name);
  int set_l2mp_isis_mode();
  int set_yarv_isis_mode();
  int set_vlan_config_mode(const char* name);
  int set_lisp_dynamic_eid_mode(const char* name);
  int set_mirlo_domain_mode(const char* name);
  int set_yarv_site_vlan_mode(const char* name);
  int set_kavu_apps_mode(const char* name);
  int set_lisp_elp_mode(const char* name);
  int set_ipp_mode();
  int set_ipp_fabric_mode(const char* name);
  int set_bridge_domain_mode(const char* name);

  // ---- byte form ----

  // Bytes of the byte form.
  unsigned serialized_size() const;

  // Fills all `size` bytes of `buf` with 0, points `datum` at `buf`, writes the byte form, sets the datum's
  // length and returns it. -1 when `size` is not greater than the byte form (trace "api: Buffer provided is
  // too small in get_sdb_key"; the datum's length is then as it was) or `datum` or `buf` is null.
  int get_sdb_key(ruv_datum_* datum, char* buf, unsigned int size) const;

  // Reads a byte form, storing each field as soon as it is read. 1 when the whole key was read (bytes left
  // after it are traced as "api:  serialization failed" and ignored); 0 at the first item that is missing or
  // longer than the bytes left, after an "api: " trace that names it. A failure leaves the fields read before
  // it changed.
  int set_cli_sdb_key(const ruv_datum_* datum);

  // The key as traces print it: "[UNKNOWN]" for a negative identifier, else
  // "[id, tag, <mode>command(fullname<nvgen><file>{fq})]", e.g. "[25, 1, vrf red, ip-route(<0><0>{f})]".
  // Replaces the content of `out`.
  void to_string(fixed_string_c& out) const;

  // ---- tag tests ----

  // 1 when the tag is absent or empty.
  int tag_is_empty() const;
  // 1 when the tag equals `tag` (absent counts as empty).
  int tag_is_same(const string_c& tag) const;

  // ---- fields ----

  int comp_id() const { return m_comp_id; }
  // The texts; "" when absent.
  const char* comp_tag() const { return m_comp_tag.c_str(); }
  const char* mode_fullname() const { return m_mode_fullname.c_str(); }
  const char* command() const { return m_command.c_str(); }
  const char* fq_command() const { return m_fq_command.c_str(); }
  // The mode: kind as its type, empty label, the mode's argument as its value.
  const tlv_c& mode_tlv() const { return m_mode_tlv; }
  unsigned mode_kind() const { return (unsigned)m_mode_tlv.type(); }
  short nvgen_index() const { return m_nvgen_index; }
  short file_index() const { return m_file_index; }

 private:
  // Sets the mode item to `kind` with `length` bytes of `value`.
  int set_mode(unsigned kind, const void* value, unsigned length);
  // Sets the mode item to `kind` with the text `name` and its NUL as value.
  int set_named_mode(unsigned kind, const char* name);

  // Owner
  int32_t m_comp_id;
  string_c m_comp_tag;
  // Mode
  tlv_c m_mode_tlv;
  string_c m_mode_fullname;
  // Ordering
  int16_t m_nvgen_index;
  int16_t m_file_index;
  // Command
  string_c m_command;
  string_c m_fq_command;
};

#endif
