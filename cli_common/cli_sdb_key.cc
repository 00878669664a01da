// The shared-database record key: setters, the big-endian byte form, the trace form and the pattern match (see
// cli_sdb_key.h).
#include "cli_common/cli_sdb_key.h"

#include <stdio.h>
#include <string.h>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"
#include "platform/im/im.h"
#include "platform/im/orle_shell.h"

namespace {

// Fills, compares, prints and converts the key of one configuration record. Setters store the
// fields; every mode setter ends in set_mode, and those that take the tag as their argument read
// it at that moment. get_sdb_key measures the key with serialized_size and then appends the fields
// through the put helpers, while set_cli_sdb_key takes them back in the same order through a
// key_reader that checks each length. These three methods must change together, or keys already
// stored no longer read back. operator== treats the key on its left as a pattern.
const char kSource[] = "cli_common/cli_sdb_key";

// Mode kinds.
enum : unsigned {
  // These numbers are written into stored keys, so an existing one must keep its meaning;
  // renumbering would turn old records into records of another mode. Zero also serves operator==
  // as the pattern that accepts any mode.
  kModeUnset = 0,
  kModeExec = 1,
  kModeConf = 2,
  kModeBgpTemplate = 3,
  kModeRouter = 4,
  kModeVrf = 5,
  kModeIf = 6,
  kModeLispSite = 7,
  kModeVlan = 8,
  kModeL2Topology = 9,
  kModeL2mpIsis = 10,
  kModeYarvIsis = 11,
  kModeVlanConfig = 12,
  kModeLispDynamicEid = 13,
  kModeMirloDomain = 14,
  kModeYarvSiteVlan = 15,
  kModeKavuApps = 16,
  kModeLispElp = 17,
  kModeIpp = 18,
  kModeIppFabric = 19,
  kModeBridgeDomain = 20,
};

// Copies `text` (null: absent) into `field`; 1, or 0 when the copy could not be had.
int copy_text(string_c& field, const char* text) {
  // The assignment reports no failure itself, so the next line compares the field with the text to
  // learn whether the copy was made. A null text needs no storage and counts as success.
  field = text;
  return text == nullptr || field == text ? 1 : 0;
}

// Counts the NUL, so an empty text takes 1 byte. serialized_size and put_text both rely on this
// count, which keeps the measured size equal to the bytes written.
unsigned text_size(const string_c& s) { return s.length() + 1; }

// Writes the highest byte first and moves the caller's pointer on by 4: 25 becomes 00 00 00 19. It
// checks no room; the caller must have made sure of it.
void put32(unsigned char*& p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
  p += 4;
}

void put_bytes(unsigned char*& p, const void* bytes, unsigned n) {
  // A mode without an argument can have a null value pointer, and memcpy must not be given null
  // even for zero bytes.
  if (n > 0) memcpy(p, bytes, n);
  p += n;
}

// The length goes before the text, so in byte order shorter texts come first: tag "9" (length 2)
// sorts before tag "10" (length 3).
void put_text(unsigned char*& p, const string_c& s) {
  unsigned n = text_size(s);
  put32(p, n);
  put_bytes(p, s.c_str(), n);
}

uint32_t get32(const unsigned char* p) {
  // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
  // as a signed int would overflow.
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// Reads a byte form front to back, counting the bytes left.
class key_reader {
 public:
  // Borrows the bytes without copying them, so they must outlive the reader and the pointers that
  // bytes() hands out.
  key_reader(const unsigned char* p, uint32_t length) : start_(p), p_(p), length_(length), left_(length) {}

  bool u32(uint32_t* out) {
    // A failed read moves nothing, so where() then still names the position of the item that was
    // cut short.
    if (left_ < 4) return false;
    *out = get32(p_);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  bool bytes(uint32_t n, const unsigned char** out) {
    // Compares the length with what is left before touching the pointer, so a huge length from a
    // damaged key cannot wrap round or lead past the end.
    if (n > left_) return false;
    *out = p_;
    p_ += n;
    left_ -= n;
    return true;
  }
  uint32_t left() const { return left_; }
  // Where the reader stands, for traces.
  const char* where() {
    // The longest text, with two ten-digit numbers, needs 32 bytes with its NUL. The result lives
    // in the reader and is overwritten by the next call.
    snprintf(where_, sizeof where_, "(byte %u of %u)", (unsigned)(p_ - start_), (unsigned)length_);
    return where_;
  }

 private:
  const unsigned char* start_;
  const unsigned char* p_;
  uint32_t length_;
  uint32_t left_;
  char where_[48];
};

// Copies the text of `n` bytes at `p` (up to its NUL or its end) into `field`; 1, or 0 out of memory.
int read_text(string_c& field, const unsigned char* p, uint32_t n) {
  const char* begin = reinterpret_cast<const char*>(p);
  return field.copy(begin, begin + n);
}

// Appends the value bytes as text (up to a NUL or their end).
void append_value(fixed_string_c& out, const tlv_c& mode) {
  const char* v = static_cast<const char*>(mode.get());
  if (v != nullptr) out.append(v, v + mode.length());
}

// The interface index that an interface mode holds (big-endian), 0 for a value of another size.
uint32_t if_index_of(const tlv_c& mode) {
  if (mode.length() != 4 || mode.get() == nullptr) return 0;
  return get32(static_cast<const unsigned char*>(mode.get()));
}

}  // namespace

cli_sdb_key_c::cli_sdb_key_c() : cli_sdb_key_c(0, nullptr) {}

cli_sdb_key_c::cli_sdb_key_c(int comp_id, const char* comp_tag)
    : m_comp_id(comp_id), m_comp_tag(comp_tag), m_nvgen_index(0), m_file_index(0) {}

// Starts from an empty key and assigns, so the list of copied fields stands only in operator=. A
// field whose copy fails therefore stays empty here.
cli_sdb_key_c::cli_sdb_key_c(const cli_sdb_key_c& other) : cli_sdb_key_c() { *this = other; }

cli_sdb_key_c& cli_sdb_key_c::operator=(const cli_sdb_key_c& other) {
  // Without this test the texts and the mode item would be copied from their own storage.
  if (this == &other) return *this;
  m_comp_id = other.m_comp_id;
  copy_text(m_comp_tag, other.m_comp_tag.c_str());
  m_mode_tlv.set(other.m_mode_tlv);
  copy_text(m_command, other.m_command.c_str());
  copy_text(m_mode_fullname, other.m_mode_fullname.c_str());
  m_nvgen_index = other.m_nvgen_index;
  m_file_index = other.m_file_index;
  copy_text(m_fq_command, other.m_fq_command.c_str());
  return *this;
}

// The two sides are not interchangeable. A pattern with identifier 25, tag "1" and no mode matches
// the key of an ip-route command in vrf red for that owner, but with the sides swapped the mode
// kinds 5 and 0 differ and the result is 0. Identifier 0 is compared like any other and is no
// wildcard.
int cli_sdb_key_c::operator==(const cli_sdb_key_c& other) const {
  if (m_comp_id != other.m_comp_id) return 0;
  if (!tag_is_empty() && m_comp_tag != other.m_comp_tag) return 0;
  if (m_mode_tlv.type() != kModeUnset && m_mode_tlv != other.m_mode_tlv) return 0;
  if (m_command.length() > 0 && m_command != other.m_command) return 0;
  return 1;
}

// ---- setters ----

int cli_sdb_key_c::set_comp_id(int comp_id) {
  m_comp_id = comp_id;
  return 1;
}

// For this setter and the next two, a null argument makes the text absent and returns 1.
int cli_sdb_key_c::set_comp_tag(const char* tag) { return copy_text(m_comp_tag, tag); }
int cli_sdb_key_c::set_mode_fullname(const char* fullname) { return copy_text(m_mode_fullname, fullname); }
int cli_sdb_key_c::set_command(const char* command) { return copy_text(m_command, command); }

int cli_sdb_key_c::set_nvgen_index(short index) {
  m_nvgen_index = index;
  return 1;
}

int cli_sdb_key_c::set_file_index(short index) {
  m_file_index = index;
  return 1;
}

int cli_sdb_key_c::set_fq_command(const char* fq) {
  // strnlen must not see a null pointer, so null is handled apart and leaves the text absent.
  if (fq == nullptr) return copy_text(m_fq_command, nullptr);
  // The scan stops after kFqCommandMax characters: a command of 300 characters is kept as its
  // first 255, and the call still returns 1.
  return m_fq_command.copy(fq, fq + strnlen(fq, kFqCommandMax));
}

int cli_sdb_key_c::set_mode(unsigned kind, const void* value, unsigned length) {
  // A value that the item's storage holds is stored in place, which cannot fail. A longer one is copied into
  // a block of its own first: an item that cannot have its block would keep the new kind without a value.
  const unsigned room = m_mode_tlv.get() == nullptr ? tlv_c::kInlineCapacity : m_mode_tlv.capacity();
  if (length <= room) return m_mode_tlv.set((int)kind, "", value, length, nullptr, 0, 0, 0);
  // One byte more than the value, for a closing NUL that the value's length does not count.
  char* block = static_cast<char*>(cli_heap_malloc((size_t)length + 1));
  if (block == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return 0;
  }
  memcpy(block, value, length);
  block[length] = '\0';
  // Runs only once the block is filled, so a failed allocation above returns with the old mode
  // whole. This call sets the kind with no value, and the next gives the item its block.
  m_mode_tlv.set((int)kind, "", nullptr, 0, nullptr, 0, 0, 0);
  return m_mode_tlv.replace_val(block, length);
}

int cli_sdb_key_c::set_named_mode(unsigned kind, const char* name) {
  if (name == nullptr) name = "";
  // The NUL belongs to the value: "red" is stored as 4 bytes, and an empty name as 1 byte, which
  // keeps it distinct from a mode with no value at all.
  return set_mode(kind, name, (unsigned)strlen(name) + 1);
}

int cli_sdb_key_c::set_exec_mode() { return set_mode(kModeExec, nullptr, 0); }
int cli_sdb_key_c::set_conf_mode() { return set_mode(kModeConf, nullptr, 0); }
int cli_sdb_key_c::set_bgp_template_mode(const char* name) { return set_named_mode(kModeBgpTemplate, name); }
int cli_sdb_key_c::set_router_mode() { return set_named_mode(kModeRouter, m_comp_tag.c_str()); }
int cli_sdb_key_c::set_vrf_mode(const char* name) { return set_named_mode(kModeVrf, name); }

int cli_sdb_key_c::set_if_mode(const char* ifname) {
  unsigned char value[4];
  // put32 moves the pointer it is given, so it works on this copy while `value` keeps the start of
  // the bytes.
  unsigned char* p = value;
  put32(p, orle_interface_name_to_ifindex(ifname));
  return set_mode(kModeIf, value, sizeof value);
}

int cli_sdb_key_c::set_lisp_site_mode(const char* name) { return set_named_mode(kModeLispSite, name); }
int cli_sdb_key_c::set_vlan_mode(const char* name) { return set_named_mode(kModeVlan, name); }
int cli_sdb_key_c::set_l2_topology_mode(const char* name) { return set_named_mode(kModeL2Topology, name); }
int cli_sdb_key_c::set_l2mp_isis_mode() { return set_named_mode(kModeL2mpIsis, m_comp_tag.c_str()); }
int cli_sdb_key_c::set_yarv_isis_mode() { return set_named_mode(kModeYarvIsis, m_comp_tag.c_str()); }
int cli_sdb_key_c::set_vlan_config_mode(const char* name) { return set_named_mode(kModeVlanConfig, name); }
int cli_sdb_key_c::set_lisp_dynamic_eid_mode(const char* name) { return set_named_mode(kModeLispDynamicEid, name); }
int cli_sdb_key_c::set_mirlo_domain_mode(const char* name) { return set_named_mode(kModeMirloDomain, name); }
int cli_sdb_key_c::set_yarv_site_vlan_mode(const char* name) { return set_named_mode(kModeYarvSiteVlan, name); }
int cli_sdb_key_c::set_kavu_apps_mode(const char* name) { return set_named_mode(kModeKavuApps, name); }
int cli_sdb_key_c::set_lisp_elp_mode(const char* name) { return set_named_mode(kModeLispElp, name); }
int cli_sdb_key_c::set_ipp_mode() { return set_named_mode(kModeIppFabric, m_comp_tag.c_str()); }
int cli_sdb_key_c::set_ipp_fabric_mode(const char* name) { return set_named_mode(kModeIppFabric, name); }
int cli_sdb_key_c::set_bridge_domain_mode(const char* name) { return set_named_mode(kModeBridgeDomain, name); }

// ---- byte form ----

unsigned cli_sdb_key_c::serialized_size() const {
  // Nine integers: identifier, two indexes, mode kind, and the lengths of the mode value and four
  // texts. For identifier 25, tag "1", vrf red, command "ip-route", no full name and fq "f" the
  // sum is 36 + 2 + 4 + 1 + 9 + 2 = 54.
  return 9 * 4 + text_size(m_comp_tag) + m_mode_tlv.length() + text_size(m_mode_fullname) + text_size(m_command) +
         text_size(m_fq_command);
}

int cli_sdb_key_c::get_sdb_key(ruv_datum_* datum, char* buf, unsigned int size) const {
  if (datum == nullptr || buf == nullptr) {
    cli_trace("api: Buffer provided is too small in get_sdb_key %s", "(no buffer)");
    return -1;
  }
  memset(buf, 0, size);
  // The datum borrows the caller's buffer and is valid only as long as that is. Pointer and zero
  // fill are in place even when the size test below fails.
  datum->ptr = buf;
  unsigned need = serialized_size();
  // An exact fit is refused too: a key of 54 bytes needs a buffer of at least 55. The put helpers
  // below depend on this test, as they check nothing themselves.
  if (size <= need) {
    char why[64];
    snprintf(why, sizeof why, "(%u bytes for a key of %u)", size, need);
    cli_trace("api: Buffer provided is too small in get_sdb_key %s", why);
    return -1;
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(buf);
  put32(p, (uint32_t)m_comp_id);
  put_text(p, m_comp_tag);
  put32(p, (uint32_t)(uint16_t)m_mode_tlv.type());
  put32(p, m_mode_tlv.length());
  put_bytes(p, m_mode_tlv.get(), m_mode_tlv.length());
  put_text(p, m_mode_fullname);
  // An index of -1 is written as FF FF FF FF, so in byte order negative indexes come after the
  // positive ones.
  put32(p, (uint32_t)(int32_t)m_nvgen_index);
  put32(p, (uint32_t)(int32_t)m_file_index);
  put_text(p, m_command);
  put_text(p, m_fq_command);
  datum->length = (int32_t)need;
  return (int)need;
}

int cli_sdb_key_c::set_cli_sdb_key(const ruv_datum_* datum) {
  // Negative lengths must stop here, because the cast to unsigned below would turn them into huge
  // ones.
  if (datum == nullptr || datum->ptr == nullptr || datum->length < 1) {
    cli_trace("api: total length is negative. %s", datum == nullptr || datum->ptr == nullptr ? "(no key)" : "");
    return 0;
  }
  key_reader in(static_cast<const unsigned char*>(datum->ptr), (uint32_t)datum->length);
  uint32_t n;
  const unsigned char* bytes;

  if (!in.u32(&n)) {
    cli_trace("api: m_comp_id %s", in.where());
    return 0;
  }
  m_comp_id = (int32_t)n;

  if (!in.u32(&n)) {
    cli_trace("api:  m_comp_tag %s", in.where());
    return 0;
  }
  if (!in.bytes(n, &bytes)) {
    cli_trace("api:  m_comp_tag: total length incorrect %s", in.where());
    return 0;
  }
  // `bytes` points into the datum, and read_text copies from there, so the key does not need the
  // datum after the call.
  if (!read_text(m_comp_tag, bytes, n)) return 0;

  if (!in.u32(&n)) {
    cli_trace("api:  m_mode_tlv: type %s", in.where());
    return 0;
  }
  // The kind alone changes; the value stays until its own bytes are read.
  if (!set_mode(n & 0xFFFFu, m_mode_tlv.get(), m_mode_tlv.length())) return 0;
  // `n` is reused for the value length next, so the kind is kept aside for the second set_mode
  // call.
  unsigned kind = n & 0xFFFFu;
  if (!in.u32(&n)) {
    cli_trace("api:  m_mode_tlv: mode name len %s", in.where());
    return 0;
  }
  if (!in.bytes(n, &bytes)) {
    cli_trace("api:  m_mode_tlv: mode name %s", in.where());
    return 0;
  }
  // An empty value is passed as null with length 0, the same way set_exec_mode and set_conf_mode
  // pass theirs.
  if (!set_mode(kind, n > 0 ? bytes : nullptr, n)) return 0;

  if (!in.u32(&n)) {
    cli_trace("api:  m_mode_fullname %s", in.where());
    return 0;
  }
  if (!in.bytes(n, &bytes)) {
    cli_trace("api:  m_comp_tag: total length incorrect %s", in.where());
    return 0;
  }
  if (!read_text(m_mode_fullname, bytes, n)) return 0;

  if (!in.u32(&n)) {
    cli_trace("api:  m_nvgen_index %s", in.where());
    return 0;
  }
  // The low 16 bits undo the sign extension of get_sdb_key: FF FF FF FF gives FFFF, which is -1
  // again.
  m_nvgen_index = (int16_t)(n & 0xFFFFu);
  if (!in.u32(&n)) {
    cli_trace("api:  m_nvgen_index %s", in.where());
    return 0;
  }
  m_file_index = (int16_t)(n & 0xFFFFu);

  if (!in.u32(&n)) {
    cli_trace("api:  m_command: reading length %s", in.where());
    return 0;
  }
  if (!in.bytes(n, &bytes)) {
    cli_trace("api:  m_command: length %s", in.where());
    return 0;
  }
  if (!read_text(m_command, bytes, n)) return 0;

  if (!in.u32(&n)) {
    cli_trace("api:  m_fq_command: reading length %s", in.where());
    return 0;
  }
  if (!in.bytes(n, &bytes)) {
    cli_trace("api:  m_fq_command: length %s", in.where());
    return 0;
  }
  // Read back whole, not cut as set_fq_command cuts: a walk restarts at this key's bytes, so they must come
  // out again exactly as they were stored.
  if (!read_text(m_fq_command, bytes, n)) return 0;

  // Bytes left over do not fail the read, since every field has been stored by now.
  if (in.left() > 0) cli_trace("api:  serialization failed %s", in.where());
  return 1;
}

// ---- trace form ----

void cli_sdb_key_c::to_string(fixed_string_c& out) const {
  if (m_comp_id < 0) {
    out = "[UNKNOWN]";
    return;
  }
  fixed_string_c mode;
  switch ((unsigned)m_mode_tlv.type()) {
    case kModeUnset:
      mode = "UNSET, ";
      break;
    case kModeExec:
      mode = "exec, ";
      break;
    case kModeConf:
      mode = "conf, ";
      break;
    case kModeIf: {
      uint32_t index = if_index_of(m_mode_tlv);
      char name[100];
      // An index without a name still prints, as "(5), " for index 5; a value that is not 4 bytes
      // long prints as index 0.
      if (im_get_ifindex_name(index, name, sizeof name) < 0) name[0] = '\0';
      mode.format("%s(%d), ", name, (int)index);
      break;
    }
    case kModeIpp:
      mode = "ipp,";
      break;
    default: {
      // The named modes: a text before the value and one after it.
      static const struct {
        unsigned kind;
        const char* before;
        const char* after;
      } kForms[] = {
          {kModeBgpTemplate, "template ", ","},    {kModeRouter, "rtr ", ", "},
          {kModeVrf, "vrf ", ", "},                {kModeLispSite, "site ", ", "},
          {kModeVlan, "vlan ", ","},               {kModeL2Topology, "l2-topology ", ","},
          {kModeL2mpIsis, "l2mp-isis ", ", "},     {kModeYarvIsis, "yarv-isis ", ", "},
          {kModeVlanConfig, "vlan config ", ","},  {kModeLispDynamicEid, "dynamic-eid ", ", "},
          {kModeMirloDomain, "mirlo domain ", ","}, {kModeYarvSiteVlan, "site-vlan ", ", "},
          {kModeLispElp, "elp ", ", "},            {kModeIppFabric, "fabric ", ","},
          {kModeBridgeDomain, "bridge-domain ", ","},
      };
      // Stands when no entry of kForms has the kind. set_cli_sdb_key accepts any 16-bit kind, so a
      // number such as 99 can arrive here.
      mode = "UNKNOWN, ";
      for (const auto& f : kForms) {
        if (f.kind != (unsigned)m_mode_tlv.type()) continue;
        mode = f.before;
        // The stored value includes its NUL, where the append stops, so the closing text follows
        // directly: "vrf ", "red" and ", " give "vrf red, ".
        append_value(mode, m_mode_tlv);
        mode += f.after;
        break;
      }
      break;
    }
  }
  fixed_string_c text;
  text.format("[%d, %s, %s%s(%s<%d><%d>{%s})]", (int)m_comp_id, m_comp_tag.c_str(), mode.c_str(), m_command.c_str(),
              m_mode_fullname.c_str(), (int)m_nvgen_index, (int)m_file_index, m_fq_command.c_str());
  out = text;
}

// ---- tag tests ----

int cli_sdb_key_c::tag_is_empty() const { return m_comp_tag.length() == 0 ? 1 : 0; }

// Unlike in operator==, an empty tag is no wildcard here: it equals only another empty tag.
int cli_sdb_key_c::tag_is_same(const string_c& tag) const { return m_comp_tag == tag ? 1 : 0; }
