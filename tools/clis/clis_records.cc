// The components' shared-database records: keys, data, and the writes through the platform's store.
#include "tools/clis/clis_records.h"

#include <map>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/sysmgr.h"
#include "platform/threads/welo.h"

namespace {

// The identifier of the server in the store's traces.
const int kClientId = 261;
// Largest nvgen index a key holds.
const int kNvgenMax = 32767;

// Opens the store of `uri` for writing: 0 or the store's status.
int writable(const std::string& uri) { return sdb_open(uri.c_str(), SDB_OPEN_WRITE, kClientId, 0, 0); }

// Borrows the bytes of `bytes` without copying them, so the string must outlive every use of the
// result. The cast only serves the pointer type of ruv_datum_.
ruv_datum_ datum(const std::string& bytes) {
  return ruv_datum_{const_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size())};
}

// Serializes a list of one integer item. An empty string means that adding or serializing failed;
// clis_store_ready turns that into an error instead of writing an empty record.
std::string ready_data(int ready) {
  tlv_ptrs_c data;
  char buf[128];
  int n = data.add(TLV_TYPE_INTEGER, CLI_SDB_READY_FIELD, &ready, sizeof ready) ? data.serialize(buf, sizeof buf) : -1;
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

// Every read and write here goes through this URI, so a component name leads to the same store
// each time: name to uuid, uuid to configuration URI, completed with the store's name.
std::string clis_store_uri(const std::string& component) {
  uint32_t uuid = welo_get_uuid_from_name(component.c_str());
  return sysmgr_uri_complete(sysmgr_running_cfg_uri_get(uuid), 0, "clis-nvdb");
}

int clis_component_id(const std::string& component) {
  return static_cast<int>(welo_get_uuid_from_name(component.c_str()));
}

// Nothing reaches `out` until both the key and the data are serialized, so a false return leaves
// it as the caller had it.
bool clis_make_record(const std::string& line_key, const clis_line_info_s& info, short file_index,
                      clis_record_s* out) {
  if (!info.parsed || !info.command) return false;
  int id = clis_component_id(info.owner);
  cli_sdb_key_c key(id, "");
  int ok = 1;
  // `ok` starts as 1, so a place without a case here leaves the key's mode kind as the constructor
  // set it.
  switch (info.place) {
    case CLIS_PLACE_INTERFACE:
      ok = key.set_if_mode(info.place_name.c_str());
      break;
    case CLIS_PLACE_VRF:
      ok = key.set_vrf_mode(info.place_name.c_str());
      break;
    case CLIS_PLACE_VLAN_CONFIG:
      ok = key.set_vlan_config_mode(info.place_name.c_str());
      break;
    case CLIS_PLACE_BRIDGE_DOMAIN:
      ok = key.set_bridge_domain_mode(info.place_name.c_str());
      break;
    case CLIS_PLACE_CONF:
      ok = key.set_conf_mode();
      break;
  }
  std::string fq = clis_full_fq(line_key);
  // The index is passed as a short, so larger places are held at the limit instead of wrapping:
  // place 40000 becomes 32767, and commands beyond the limit share that index.
  int nvgen = info.command->order < kNvgenMax ? info.command->order : kNvgenMax;
  ok = ok && key.set_mode_fullname(info.mode.c_str()) && key.set_nvgen_index(static_cast<short>(nvgen)) &&
       key.set_file_index(file_index) && key.set_command(info.command->name.c_str()) &&
       key.set_fq_command(fq.c_str());
  std::string kbuf(SDB_KEY_MAX, '\0');
  ruv_datum_ k;
  int kn = ok ? key.get_sdb_key(&k, &kbuf[0], static_cast<unsigned>(kbuf.size())) : -1;
  if (kn < 0) return false;

  tlv_ptrs_c data;
  // The 256 bytes beyond the argument list leave room for the labels and headers of both items and
  // for the identifier.
  std::string dbuf(info.args.size() + 256, '\0');
  int dn = data.add(TLV_TYPE_DATA, CLI_ARGS_FIELD, info.args.data(), static_cast<unsigned>(info.args.size())) &&
                   data.add(TLV_TYPE_INTEGER, CLI_CID_FIELD, &id, sizeof id)
               ? data.serialize(&dbuf[0], static_cast<unsigned>(dbuf.size()))
               : -1;
  if (dn < 0) return false;
  out->key.assign(kbuf.data(), static_cast<size_t>(kn));
  out->data.assign(dbuf.data(), static_cast<size_t>(dn));
  return true;
}

// With no records the store is not even opened.
int clis_store_put(const std::string& component, const std::vector<clis_record_s>& records) {
  if (records.empty()) return 0;
  std::string uri = clis_store_uri(component);
  int rc = writable(uri);
  if (rc != 0) return rc;
  std::vector<sdb_record_s> batch;
  batch.reserve(records.size());
  // The batch holds pointers into `records`, not copies, so `records` must stay unchanged until
  // sdb_write_many returns.
  for (const clis_record_s& r : records) batch.push_back(sdb_record_s{datum(r.key), datum(r.data)});
  return sdb_write_many(uri.c_str(), batch.data(), batch.size());
}

// Keys are deleted one call at a time, not as one batch: the first real failure ends the loop and
// is returned, with the deletions before it already made.
int clis_store_erase(const std::string& component, const std::vector<std::string>& keys) {
  if (keys.empty()) return 0;
  std::string uri = clis_store_uri(component);
  int rc = writable(uri);
  for (size_t i = 0; rc == 0 && i < keys.size(); ++i) {
    ruv_datum_ k = datum(keys[i]);
    rc = sdb_delete(uri.c_str(), &k);
    // A missing key already is in the wanted state, so the loop goes on and the same list can be
    // erased again.
    if (rc == SDB_ERR_NOT_FOUND) rc = 0;
  }
  return rc;
}

int clis_store_ready(const std::string& component, int ready) {
  std::string uri = clis_store_uri(component);
  int rc = writable(uri);
  if (rc != 0) return rc;
  std::string data = ready_data(ready);
  char none = 0;
  // The empty key is a valid pointer with length 0; `none` only gives it something to point to.
  ruv_datum_ k = {&none, 0}, d = datum(data);
  return data.empty() ? SDB_ERR_NO_MEMORY : sdb_write(uri.c_str(), &k, &d);
}

// The first readiness write (1) comes before anything is read or changed and the last (0) only
// after all writes succeeded. Each early return in between leaves the store marked as being
// rewritten, so a component does not take a half-updated store for a complete one.
int clis_store_sync(const std::string& component, const std::vector<clis_record_s>& records) {
  std::string uri = clis_store_uri(component);
  int rc = clis_store_ready(component, 1);
  if (rc != 0) return rc;
  std::map<std::string, const std::string*> wanted;
  for (const clis_record_s& r : records) wanted[r.key] = &r.data;

  // What the store holds now, but its readiness record.
  std::map<std::string, std::string> have;
  sdb_iterator_s it = {};
  ruv_datum_ key, data;
  rc = sdb_iterator_init(&it, uri.c_str(), nullptr, SDB_ITER_FIRST);
  if (rc != 0) return rc;
  for (rc = sdb_getkey(&it, &key, &data); rc == 0; rc = sdb_getnext(&it, &key, &data)) {
    // Were the readiness record kept in `have`, it would be missing from `wanted` and be deleted
    // below as a leftover.
    if (key.length == 0) continue;
    have[std::string(static_cast<char*>(key.ptr), static_cast<size_t>(key.length))] =
        std::string(static_cast<char*>(data.ptr), static_cast<size_t>(data.length));
  }
  sdb_iterator_done(&it);
  // The loop ends on any status but 0, and only the end of the records means that the whole store
  // was seen. Going on with a partial `have` would miss records that have to be deleted.
  if (rc != SDB_END_OF_RECORDS) return rc;

  std::vector<clis_record_s> put;
  std::vector<std::string> erase;
  // With A=1, B=2, C=3 in the store and A=1, B=5, D=4 wanted, B and D are written, C is deleted
  // and A is left alone.
  for (const clis_record_s& r : records) {
    auto h = have.find(r.key);
    if (h == have.end() || h->second != r.data) put.push_back(r);
  }
  for (const auto& h : have) {
    if (!wanted.count(h.first)) erase.push_back(h.first);
  }
  rc = clis_store_put(component, put);
  if (rc == 0) rc = clis_store_erase(component, erase);
  if (rc == 0) rc = clis_store_ready(component, 0);
  if (rc == 0 && (!put.empty() || !erase.empty())) {
    cli_trace("dxc: the shared database of %s was brought in step: %zu records written, %zu removed",
              component.c_str(), put.size(), erase.size());
  }
  return rc;
}
