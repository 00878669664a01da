// The records the CLI server writes into each component's shared database (SDB), from which the component
// replays its configuration by itself when it (re)starts.
//
// A component's store is named by its configuration URI ("<base>/<uuid>/clis-nvdb", as the component's own
// set_name computes it). One record per configuration line of the component:
//   key   the cli_sdb_key_c byte form: the component's identifier (its uuid) and an empty tag; the mode kind of
//         the line's first element (interface: the interface's index, VRF, VLAN configuration, bridge domain;
//         configuration mode otherwise); as full name the path of the mode the line's command is typed in, so
//         that a mode's own lines come before those of the modes below it; as nvgen index the command's place
//         in the grammar; as file index 0 (or the next free one, for two lines whose keys would only differ
//         beyond the 255 characters of fq command a key keeps); the command's name; the line's fq command;
//   data  a TLV list: "_CLI_ARGS_FIELD" (TLV_TYPE_DATA, the byte form of the line's argument list, what its
//         callback receives) and the integer "_CLI_CID_FIELD" (the component's identifier).
// The readiness record has the empty key, which sorts first, and holds "_CLI_SDB_READY_FIELD": 0 once the
// store holds every line of the component, 1 while the server rewrites it.
#ifndef TOOLS_CLIS_CLIS_RECORDS_H
#define TOOLS_CLIS_CLIS_RECORDS_H

#include <string>
#include <vector>

#include "tools/clis/clis_line.h"

struct clis_record_s {
  std::string key;
  std::string data;
};

// The URI of the store of `component`.
std::string clis_store_uri(const std::string& component);
// The component's identifier in its keys.
int clis_component_id(const std::string& component);

// The record of the line `line_key` read as `info` (which must be parsed), with `file_index`. False when it
// cannot be made (a key or argument list too long).
bool clis_make_record(const std::string& line_key, const clis_line_info_s& info, short file_index,
                      clis_record_s* out);

// The writes: 0 or the store's status (sdb_strerror names it). The store is opened for writing as needed.
// Writes `records`, replacing those of the same keys, in one transaction.
int clis_store_put(const std::string& component, const std::vector<clis_record_s>& records);
// Deletes the records of `keys` (a key that is not there is no failure).
int clis_store_erase(const std::string& component, const std::vector<std::string>& keys);
// Writes the readiness record.
int clis_store_ready(const std::string& component, int ready);
// Makes the store hold exactly `records`: marked not ready, the records that differ written and those not
// wanted deleted, marked ready.
int clis_store_sync(const std::string& component, const std::vector<clis_record_s>& records);

#endif
