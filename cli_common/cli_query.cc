// Mode, session and component queries, the user's terminal, and the small tools components share.
#include "cli_common/cli_query.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_output.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_args_lookup.h"
#include "cli_common/internal/cli_tlv_form.h"
#include "platform/im/im.h"
#include "platform/sdb/fsrv_sdb.h"
#include "platform/sysmgr/syserr.h"
#include "platform/threads/tarmin.h"
#include "platform/threads/welo_str.h"
#include "platform/tsp/tsp.h"

extern "C" {
// Both flags are plain process-wide words with C linkage, stored and read without a lock. The
// setters further down keep the caller's value as it is, so a reader may see a number other than 0
// and 1.
uint32_t cli_cmdline_substituted_g = 0;
uint32_t cli_alias_expanded_g = 0;
}

namespace {

// The list belongs to the message behind cdata, and so do the items found in it. Null means that
// cdata has no message; callers test for that before they search.
const tlv_ptrs_c* args_of(_cli_data_t* cdata) {
  msg_c* msg = cli_cdata_to_msg(cdata);
  return msg != nullptr ? &msg->incoming() : nullptr;
}

// Null stands both for a cdata without a message and for no match, so the callers need only one
// test.
const tlv_c* enclosing(_cli_data_t* cdata, const cli_arg_want* want, unsigned nwant) {
  const tlv_ptrs_c* args = args_of(cdata);
  return args != nullptr ? cli_arg_find_enclosing(*args, want, nwant) : nullptr;
}

// The first 32-bit word of an enclosing argument's value, or 0.
unsigned int enclosing_word(_cli_data_t* cdata, const cli_arg_want* want, unsigned nwant) {
  const tlv_c* item = enclosing(cdata, want, nwant);
  unsigned int value = 0;
  // The length is tested before the copy, so a value shorter than four bytes leaves 0, and of a
  // longer one the first four bytes count. memcpy makes no demand on the alignment of the value. A
  // stored 0 and a missing argument look the same to the caller.
  if (item != nullptr && item->length() >= sizeof value) memcpy(&value, item->get(), sizeof value);
  return value;
}

// An enclosing number-range argument, when it holds every range its count promises.
orle_int_multi_range_* enclosing_range(_cli_data_t* cdata, const cli_arg_want& want) {
  const tlv_c* item = enclosing(cdata, &want, 1);
  // The range count is part of the received value, so it is checked against the item's length
  // before anyone may walk the ranges.
  if (item == nullptr || !orle_int_multi_range_fits(item->get(), item->length())) return nullptr;
  // The result points into the message's item and is not a copy; it must not be freed or used
  // after the message is gone.
  return static_cast<orle_int_multi_range_*>(item->get());
}

// 1 when the message carries an item of `type` with `label`. Markers are present or absent: their value is
// never read, so a marker of any length counts.
int has_item(_cli_data_t* cdata, int type, const char* label) {
  const tlv_ptrs_c* args = args_of(cdata);
  return args != nullptr && cli_arg_find(*args, type, cli_arg_ref::first(label)) != nullptr;
}

// ---- NSAP records ----

const unsigned kNsapSize = 72;
// Layout of the record: the name with its NUL in bytes 4 to 44 (at most 40 characters), the
// address in bytes 45 to 67, and a 32-bit length word in bytes 68 to 71, which makes 72 bytes in
// all. A change to one offset has to keep 45 + 23 = 68 and 68 + 4 = 72.
const unsigned kNsapNameAt = 4;
const unsigned kNsapNameEnd = 45;  // the name's NUL comes before this byte
const unsigned kNsapAddrAt = 45;
const unsigned kNsapAddrRoom = 23;
const unsigned kNsapLengthAt = 68;

// The 72-byte record of the item, or null (traced when the size is wrong, or the name runs into the address).
const unsigned char* nsap(_cli_data_t* cdata, int type, const char* label) {
  const tlv_c* item = nullptr;
  const tlv_ptrs_c* args = args_of(cdata);
  if (args != nullptr) item = cli_arg_find(*args, type, cli_arg_ref::first(label));
  if (item == nullptr) return nullptr;
  const unsigned char* record = static_cast<const unsigned char*>(item->get());
  // The size test must come first: memchr reads 41 bytes from offset 4, which is only allowed once
  // the value is known to be 72 bytes long.
  if (item->length() != kNsapSize ||
      memchr(record + kNsapNameAt, '\0', kNsapNameEnd - kNsapNameAt) == nullptr) {
    cli_trace("dxc: Error in nsap size %s", label != nullptr ? label : "");
    return nullptr;
  }
  return record;
}

// An empty name is reported as null. The record must come from nsap(), which has made sure that
// the name ends inside its field, so the result can be used as a C string.
const char* nsap_name(const unsigned char* record) {
  const char* name = reinterpret_cast<const char*>(record + kNsapNameAt);
  return name[0] != '\0' ? name : nullptr;
}

// Copies a fixed number of address bytes without looking at the record's length word. The callers
// pass 6 and 7, well within the 23 bytes of the address field, and `id` must have room for that
// many. On failure neither output is touched.
int nsap_id(_cli_data_t* cdata, int type, const char* label, const char** name, unsigned char* id,
            unsigned bytes) {
  const unsigned char* record = nsap(cdata, type, label);
  if (record == nullptr) return 0;
  if (name != nullptr) *name = nsap_name(record);
  memcpy(id, record + kNsapAddrAt, bytes);
  return 1;
}

// The address of the record into `addr` and its length; 0 for a length word beyond the address's room.
int nsap_address(const unsigned char* record, void* addr, unsigned* length) {
  // The length word is copied out and checked before anything is written: 23 is accepted and takes
  // bytes 45 to 67, while 24 is refused with `addr` and `length` unchanged.
  uint32_t n;
  memcpy(&n, record + kNsapLengthAt, sizeof n);
  if (n > kNsapAddrRoom) return 0;
  memcpy(addr, record + kNsapAddrAt, n);
  *length = n;
  return 1;
}

// ---- Components ----

// "A and B given names C": the keywords that must all be set (the second may be null) and the component.
struct component_rule {
  const char* first;
  const char* second;
  const char* component;
};

// The rows are tried from top to bottom and the first match wins, so order matters when a command
// sets several keywords. With "icmp" and "ipv6" the answer is "icmpv6"; "ospf" together with
// "routing" and "ip" gives "ospf", because that row stands higher.
const component_rule kComponentRules[] = {
    {"clis", nullptr, "clis"},
    {"ospf", nullptr, "ospf"},
    {"isis", nullptr, "isis"},
    {"isis_lumet", nullptr, "isis_lumet"},
    {"l2mp-isis", nullptr, "isis_lumet"},
    {"rip", nullptr, "rip"},
    {"bgp", nullptr, "bgp"},
    {"igmp", nullptr, "igmp"},
    {"mcastfwd", nullptr, "mcastfwd"},
    {"ospfv3", nullptr, "ospfv3"},
    {"eigrp", nullptr, "eigrp"},
    {"amt", nullptr, "amt"},
    {"lisp", nullptr, "lisp"},
    {"rpm", nullptr, "rpm"},
    {"msdp", nullptr, "msdp"},
    {"arp", nullptr, "arp"},
    {"evb", nullptr, "evb"},
    {"nd", nullptr, "icmpv6"},
    {"mld", nullptr, "icmpv6"},
    {"icmp", "ipv6", "icmpv6"},
    {"ipc", "ip", "netstack"},
    {"mpacket", "ip", "netstack"},
    {"icmp", "ip", "netstack"},
    {"packet", "ip", "netstack"},
    {"ipc", "ipv6", "netstack"},
    {"mpacket", "ipv6", "netstack"},
    {"packet", "ipv6", "netstack"},
    {"mrouting", "ip", "mrib"},
    {"mrouting", "ipv6", "m6rib"},
    {"routing", "ip", "urib"},
    {"routing", "ipv6", "u6rib"},
    {"pim", "ip", "pim"},
    {"pim", "ipv6", "pim6"},
    {"pim6", nullptr, "pim6"},
};

// This list is independent of kComponentRules: "lisp" and "msdp" have a rule there but do not
// count as router components here. A new component may need an entry in both.
const char* const kRouterComponents[] = {"ospf", "isis",     "isis_lumet", "l2mp-isis", "isis_yarv",
                                         "yarv-isis", "rip", "bgp",        "pim",       "igmp",
                                         "mcastfwd",  "ospfv3", "pim6",    "eigrp"};

struct feature_cid {
  int feature;
  int cid;
};

// The search is linear, so the ascending order is not required. The mapping cannot be inverted:
// features 267 and 545 both give 125.
const feature_cid kFeatureCids[] = {
    {260, 141}, {264, 120}, {267, 125}, {268, 117}, {269, 126}, {270, 123}, {273, 139}, {274, 140},
    {275, 142}, {276, 143}, {279, 131}, {280, 127}, {281, 119}, {282, 128}, {283, 118}, {284, 129},
    {285, 130}, {286, 124}, {287, 134}, {304, 122}, {426, 121}, {445, 132}, {535, 133}, {545, 125},
    {579, 137}, {580, 136}, {581, 135}, {757, 138}, {1203, 154}, {1209, 152}, {1369, 157},
};

// ---- VLAN bit map ----

const int kVlanIds = 4096;

// Word 0 of the map is skipped, and in each word the most significant bit is the lowest id. For id
// 100 the word is 1 + 100 / 32 = 4 and the bit is 31 - 100 % 32 = 27. Ids up to 4095 therefore
// need a map of 129 words.
bool vlan_set(const unsigned int* bitmap, int id) {
  return (bitmap[1 + id / 32] & (1u << (31 - id % 32))) != 0;
}

// Appends one run to `text`, at its end (never formatting the text into itself).
void append_run(char* text, bool first, int from, int to) {
  // The end is searched for on each call, so `text` must already be a terminated string, and its
  // buffer must have CLI_VLAN_RANGE_TEXT_SIZE bytes.
  size_t used = strnlen(text, CLI_VLAN_RANGE_TEXT_SIZE);
  if (used + 1 >= CLI_VLAN_RANGE_TEXT_SIZE) return;
  const char* sep = first ? "" : ",";
  if (from == to) {
    // snprintf gets only the room that is left, so a run that does not fit is cut off and the text
    // stays terminated.
    snprintf(text + used, CLI_VLAN_RANGE_TEXT_SIZE - used, "%s%d", sep, from);
  } else {
    snprintf(text + used, CLI_VLAN_RANGE_TEXT_SIZE - used, "%s%d-%d", sep, from, to);
  }
}

// One buffer per thread, used when cli_tmpnam gets no buffer; the next such call in the same
// thread overwrites the name.
thread_local char g_tmpnam[CLI_TMPNAM_SIZE];

// ---- The mode's interface index ----

// Asks for the shared database client to be set up again; false (traced with `what`, the interface) when that
// fails.
template <typename What>
bool retry_sharedb(const char* format, What what) {
  fsrv_sdb_init_arg_t arg = {FSRV_SDB_INIT_VERSION, 0};
  int rc = fsrv_sdb_subscriber_retry_sharedb_init(&arg);
  if (rc == 0) return true;
  // `format` must take, in this order, `what`, the return code, its text and the status. The type
  // of `what` has to suit the first conversion: an int for %d, a string for %s.
  cli_component_g.add_trace(format, what, (unsigned)rc, syserr2str((uint32_t)rc), (unsigned)arg.status);
  return false;
}

// Number 0 means no interface and is sorted out before the interface manager is asked; that call
// answers 0 for a ready interface.
bool ready(uint32_t iod) { return iod != 0 && im_is_if_ready(iod) == 0; }

// ---- Build information ----

int print_thread(tarmin_thread_info_t* thread, void* cdata) {
  tarmin_pthread_getstack_unused(thread);
  unsigned switches = tarmin_pthread_get_sched_stats(thread);
  cli_tty_printf(static_cast<_cli_data_t*>(cdata), "%-30s %-8lu %-#10lx %-#10lx %-#7x %2u%% %u\n", thread->name,
                 thread->tid, (unsigned long)thread->stack_low, (unsigned long)thread->stack_high,
                 (unsigned)(thread->stack_high - thread->stack_low), (unsigned)thread->unused_pct, switches);
  return 1;
}

// cdata travels through the iterator as a plain pointer, and print_thread casts it back to write
// each row to the same command's terminal.
int print_threads(_cli_data_t* cdata) { return tarmin_pthread_iterate(print_thread, cdata); }

// Lets strings that may be null go to strcmp and to %s conversions.
const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

extern "C" {

// ---- Where and how the command was typed ----

const char* cli_get_mode_name(_cli_data_t* cdata, int full) {
  const char* mode = nullptr;
  if (!cli_get_string(cdata, CLI_MODE_FIELD, &mode)) return nullptr;
  if (full) return mode;
  // The short name is what follows the last slash: "/exec/configure/if" gives "if", and a mode
  // without a slash is returned whole. Both forms point into the field's own string.
  const char* last = strrchr(mode, '/');
  return last != nullptr ? last + 1 : mode;
}

int cli_is_mode_interface(const char* mode) {
  static const char kInterfaceMode[] = "/exec/configure/if";
  // Only the first 18 characters are compared, without the NUL, so modes whose names go on after
  // "if" match too, such as "/exec/configure/if-range".
  return mode != nullptr && strncmp(mode, kInterfaceMode, sizeof kInterfaceMode - 1) == 0;
}

const char* cli_get_command_line(_cli_data_t* cdata) {
  const char* line = nullptr;
  if (cli_get_string(cdata, CLI_COMMAND_LINE_FIELD, &line)) return line;
  // The typed command is fetched for the trace only and is not returned in place of the line.
  // Starting with "" gives %s a string when that field is missing as well.
  const char* command = "";
  cli_get_string(cdata, CLI_COMMAND_FIELD, &command);
  cli_trace("dxc: Couldn't get command line field %s", command);
  return nullptr;
}

const char* cli_get_user_name(_cli_data_t* cdata) {
  const char* user = "";
  cli_get_string(cdata, CLI_SESSION_USERNAME_FIELD, &user);
  return user;
}

const char* cli_get_session_id(_cli_data_t* cdata) {
  const char* session = "Session";
  cli_get_string(cdata, CLI_SESSION_SESSION_ID_FIELD, &session);
  return session;
}

int cli_get_ttyname(_cli_data_t* cdata, const char** name) {
  return cli_get_string(cdata, CLI_TTY_NAME_FIELD, name);
}

// Looks only for the presence of the terminal name, so it can be 1 although cli_get_ttyname finds
// no usable string.
int cli_is_interactive(_cli_data_t* cdata) { return has_item(cdata, TLV_TYPE_STRING, CLI_TTY_NAME_FIELD); }

int cli_is_rollback(_cli_data_t* cdata) { return has_item(cdata, TLV_TYPE_INTEGER, CLI_IS_ROLLBACK); }

int cli_is_new_command(_cli_data_t* cdata) { return has_item(cdata, TLV_TYPE_INTEGER, CLI_COMMAND_NEW_FIELD); }

int cli_is_getnext(_cli_data_t* cdata) { return has_item(cdata, TLV_TYPE_INTEGER, CLI_GETNEXT_FIELD); }

int cli_noed(_cli_data_t* cdata) { return cli_is_set(cdata, "no"); }

int cli_get_route_context(_cli_data_t* cdata) {
  int context = 1;
  cli_get_integer(cdata, CLI_ROUTE_CONTEXT_FIELD, &context);
  return context;
}

int cli_get_mode_route_context(_cli_data_t* cdata) {
  return cli_mis_set(cdata, "/exec/configure", "management") ? 2 : 1;
}

const char* cli_get_vrf_name(_cli_data_t* cdata) {
  static const char* const kLabels[] = {"<vrf-name>", "<vrf-known-name>", "<vrf-cfg-name>",
                                        CLI_ROUTE_CONTEXT_FIELD, "management"};
  // The labels are tried in the order of the array and the first one that yields a string wins, so
  // a VRF name typed by the user comes before the route context and "management".
  for (const char* label : kLabels) {
    const char* name;
    if (cli_get_string(cdata, label, &name)) return name;
  }
  return nullptr;
}

// ---- Per-mode session data ----

int cli_get_mode_session_data(_cli_data_t* cdata, unsigned* value) {
  const tlv_ptrs_c* args = args_of(cdata);
  const void* data;
  unsigned length;
  if (args == nullptr ||
      !cli_arg_value(*args, TLV_TYPE_DATA, cli_arg_ref::first(CLI_MODE_SESSION_DATA_FIELD), &data, &length) ||
      length < sizeof *value) {
    return 0;
  }
  memcpy(value, data, sizeof *value);
  // An item longer than four bytes still fills `*value` with its first four bytes but returns 0.
  // With 8 bytes, for example, the caller gets a value and a 0; below four bytes `*value` is not
  // touched.
  return length == sizeof *value;
}

int cli_set_mode_session_data(_cli_data_t* cdata, unsigned value) {
  msg_c* msg = cli_cdata_to_msg(cdata);
  return msg != nullptr && msg->set(TLV_TYPE_DATA, CLI_MODE_SESSION_DATA_FIELD, &value, sizeof value);
}

// ---- Arguments of the enclosing modes ----

const char* cli_get_mode_vrf(_cli_data_t* cdata) {
  static const cli_arg_want kWant[] = {{TLV_TYPE_STRING, "<vrf-name>"},
                                       {TLV_TYPE_STRING, "<vrf-known-name>"},
                                       {TLV_TYPE_STRING, "<vrf-cfg-name>"},
                                       {TLV_TYPE_KEYWORD, "management"}};
  const tlv_c* item = enclosing(cdata, kWant, 4);
  if (item == nullptr) return nullptr;
  // For the keyword the literal is returned, since it is the presence of the item that counts; the
  // string items are returned by value, after a check that they really hold a string.
  if (item->type() == TLV_TYPE_KEYWORD) return "management";
  return tlv_value_is_string(item->get(), item->length()) ? static_cast<const char*>(item->get()) : nullptr;
}

int cli_vrf_is_context_management(_cli_data_t* cdata) {
  const char* vrf = cli_get_mode_vrf(cdata);
  // The limit of 32 exceeds the ten letters of "management", so the NUL is compared as well and a
  // longer name such as "management2" does not match.
  return vrf != nullptr && strncmp(vrf, "management", 32) == 0;
}

unsigned int cli_get_mode_evpn_vni(_cli_data_t* cdata) {
  // The number may come as a signed or an unsigned item; both are read as the same 32-bit word.
  static const cli_arg_want kWant[] = {{TLV_TYPE_INTEGER, "<vni_id>"}, {TLV_TYPE_UINTEGER, "<vni_id>"}};
  return enclosing_word(cdata, kWant, 2);
}

unsigned int cli_get_mode_l2_tpg_id(_cli_data_t* cdata) {
  static const cli_arg_want kWant[] = {{TLV_TYPE_INTEGER, "<tpg-id>"}, {TLV_TYPE_INTEGER, "<tpg-cfg-id>"}};
  return enclosing_word(cdata, kWant, 2);
}

orle_int_multi_range_* cli_get_mode_bd_mrange(_cli_data_t* cdata) {
  return enclosing_range(cdata, {TLV_TYPE_MRANGE_COMMA, "<id>"});
}

orle_int_multi_range_* cli_get_mode_vlan_mrange(_cli_data_t* cdata) {
  return enclosing_range(cdata, {TLV_TYPE_INT_MULTI_RANGE, "<vlan-id-create-delete>"});
}

void* cli_get_userdef(_cli_data_t* cdata, const char* label) {
  const tlv_ptrs_c* args = args_of(cdata);
  const void* value = nullptr;
  if (args == nullptr || !cli_arg_value(*args, TLV_TYPE_NUMBER, cli_arg_ref::first(label), &value, nullptr)) {
    return nullptr;
  }
  // The pointer leads into the message, so writing through it would change the message. The item's
  // length is not passed on, so the caller has to know the size of its own type.
  return const_cast<void*>(value);
}

const char* cli_get_mode_if_name(_cli_data_t* cdata) {
  const char* name = nullptr;
  return cli_mget_interface(cdata, "/exec/configure", "<interface>", &name) ? name : nullptr;
}

int cli_set_mode_if_name(_cli_data_t* cdata, const char* name) {
  msg_c* msg = cli_cdata_to_msg(cdata);
  return msg != nullptr && msg->set(CLI_INTERFACE_FIELD, name);
}

// Finds the interface by number when the message has one, else by name. Either way an interface
// that is not ready leads to one new setup of the database client and one second try. 0 means that
// no ready interface was found; a number that fails does not fall back to the name.
unsigned int cli_get_mode_iod(_cli_data_t* cdata) {
  unsigned int iod = 0;
  if (cli_get_uinteger(cdata, CLI_MODE_IOD_FIELD, &iod)) {
    if (ready(iod)) return iod;
    if (!retry_sharedb("For iod=%d Initializing shared database client failed with rc=0x%x [%s] "
                       "init_arg->status 0x%x ",
                       (int)iod)) {
      return 0;
    }
    if (ready(iod)) {
      cli_component_g.add_trace("2nd Try.. IM check for iod %d passed", (int)iod);
      return iod;
    }
    cli_component_g.add_trace("2nd Try.. IM ready check for iod %d failed again", (int)iod);
    return 0;
  }
  const char* name = cli_get_mode_if_name(cdata);
  if (name == nullptr) {
    cli_component_g.add_trace("Failed to get mode label");
    return 0;
  }
  iod = im_get_if_by_name(name);
  cli_component_g.add_trace("Looking up iod for %s returned %d", name, (int)iod);
  if (ready(iod)) return iod;
  if (!retry_sharedb("For intf=%s Initializing shared database client failed with rc=0x%x [%s] "
                     "init_arg->status 0x%x ",
                     name)) {
    return 0;
  }
  // The name is looked up afresh, because the number from before the setup may be 0 or out of
  // date.
  iod = im_get_if_by_name(name);
  cli_component_g.add_trace("2nd IOD lookup for %s returned %d", name, (int)iod);
  if (ready(iod)) {
    cli_component_g.add_trace("2nd Try.. IM ready check for intf %s passed", name);
    return iod;
  }
  cli_component_g.add_trace("2nd Try.. IM ready check for intf %s failed again", name);
  return 0;
}

// ---- NSAP arguments ----

int cli_get_sid(_cli_data_t* cdata, const char* label, const char** name, unsigned char* id) {
  // `id` receives exactly 6 bytes here and 7 in cli_get_nid.
  return nsap_id(cdata, TLV_TYPE_SID, label, name, id, 6);
}

int cli_get_nid(_cli_data_t* cdata, const char* label, const char** name, unsigned char* id) {
  return nsap_id(cdata, TLV_TYPE_NID, label, name, id, 7);
}

int cli_get_lid(_cli_data_t* cdata, const char* label, const char** name, void* addr, unsigned* length) {
  if (length == nullptr) {
    cli_trace("api: Null length in cli_get_lid() call %s", label != nullptr ? label : "");
    return 0;
  }
  const unsigned char* record = nsap(cdata, TLV_TYPE_LID, label);
  // The address is taken before the name, so when the length word is refused `*name` is left as it
  // was.
  if (record == nullptr || !nsap_address(record, addr, length)) return 0;
  if (name != nullptr) *name = nsap_name(record);
  return 1;
}

int cli_get_net(_cli_data_t* cdata, const char* label, void* addr, unsigned* length) {
  if (length == nullptr) return 0;
  const unsigned char* record = nsap(cdata, TLV_TYPE_NET, label);
  return record != nullptr && nsap_address(record, addr, length);
}

// ---- The user's terminal ----

FILE* cli_open_tty(_cli_data_t* cdata, sigset_t* old_mask) {
  const char* name = nullptr;
  if (old_mask == nullptr || !cli_get_ttyname(cdata, &name)) return nullptr;
  // The name comes in a message: open nothing but an existing terminal, never create or truncate a file, and
  // follow no link.
  tsp_before_yield();
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  tsp_after_yield();
  if (fd < 0) return nullptr;
  // O_WRONLY also opens ordinary files and devices, so anything that is not a terminal is closed
  // again before a byte is written.
  if (!isatty(fd)) {
    close(fd);
    return nullptr;
  }
  FILE* tty = fdopen(fd, "w");
  // Until fdopen succeeds the descriptor has to be closed here; afterwards the stream owns it and
  // fclose closes both.
  if (tty == nullptr) {
    close(fd);
    return nullptr;
  }
  // Without a buffer each write reaches the terminal at once, and nothing is left to flush at the
  // close.
  setvbuf(tty, nullptr, _IONBF, 0);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTSTP);
  // The signals are blocked as the last step, so a failed open leaves the mask alone. Only the
  // calling thread is affected, which is why cli_close_tty must run in the same thread, with the
  // same `old_mask`.
  pthread_sigmask(SIG_BLOCK, &block, old_mask);
  return tty;
}

int cli_close_tty(_cli_data_t*, FILE* tty, sigset_t* old_mask) {
  // With either argument null nothing is done at all: the stream stays open and the mask stays as
  // it is.
  if (tty == nullptr || old_mask == nullptr) return 0;
  // Restoring the mask can deliver a SIGINT or SIGTSTP that arrived in the meantime, and that
  // happens while the stream is still open.
  pthread_sigmask(SIG_SETMASK, old_mask, nullptr);
  fclose(tty);
  return 1;
}

// ---- Process flags ----

void cli_set_cmdline_substituted(unsigned int on) { cli_cmdline_substituted_g = on; }

void cli_set_alias_expanded(unsigned int on) { cli_alias_expanded_g = on; }

unsigned int cli_is_alias_expanded(void) { return cli_alias_expanded_g; }

// ---- Components ----

int cli_is_router_component(const char* name) {
  if (name == nullptr) return 0;
  for (const char* router : kRouterComponents) {
    if (strcasecmp(name, router) == 0) return 1;
  }
  return 0;
}

int cli_get_component_name(_cli_data_t* cdata, string_c* name) {
  for (const component_rule& rule : kComponentRules) {
    if (cli_is_set(cdata, rule.first) && (rule.second == nullptr || cli_is_set(cdata, rule.second))) {
      // `name` may be null when the caller only wants to know whether a rule matches; without a
      // match it keeps its old content.
      if (name != nullptr) *name = rule.component;
      return 1;
    }
  }
  return 0;
}

int cli_map_feature_to_cid(int feature) {
  for (const feature_cid& entry : kFeatureCids) {
    if (entry.feature == feature) return entry.cid;
  }
  // 0 is free to mean an unknown feature because no entry of the table maps to it.
  return 0;
}

// ---- Small tools ----

void cli_vlan_range_to_string(const unsigned int* bitmap, char* text, int limit) {
  // The runs are added behind whatever `text` already holds, so the caller has to start it as a
  // terminated string, normally an empty one.
  if (bitmap == nullptr || text == nullptr) return;
  bool first = true;
  int from = -1, to = -1;  // the open run
  for (int id = 0; id < kVlanIds; ++id) {
    if (!vlan_set(bitmap, id)) continue;
    // Ids come in rising order, so the first one at or above `limit` ends the walk; a set bit for
    // id 0 ends it at once, with no text added.
    if (id == 0 || id >= limit) break;
    // A run grows while ids are adjacent and is written only when a gap follows. For ids 2, 3, 4
    // and 7, the 7 closes the run 2 to 4, and the text becomes "2-4,7" once the last run is added.
    if (from >= 0 && id == to + 1) {
      to = id;
      continue;
    }
    if (from >= 0) {
      append_run(text, first, from, to);
      first = false;
    }
    from = to = id;
  }
  // The last run has no later id to close it, so it is written here; `from` is still -1 when no id
  // was taken.
  if (from >= 0 && from < limit) append_run(text, first, from, to);
}

int cli_parse_port_location(const char* text, unsigned char* a, unsigned char* b, unsigned char* c) {
  if (text == nullptr) return 0;
  // strtok_r writes NULs into the string it splits, so it works on a copy.
  char* copy = strdup(text);
  if (copy == nullptr) return 0;
  unsigned char* outs[3] = {a, b, c};
  for (unsigned char* out : outs) {
    // A text that cannot be parsed leaves the outputs at 255. A null text or a failed copy returns
    // earlier and leaves them untouched.
    if (out != nullptr) *out = 255;
  }
  char* save = nullptr;
  const char* first = strtok_r(copy, "/", &save);
  const char* second = first != nullptr ? strtok_r(nullptr, "/", &save) : nullptr;
  // The third part is all that follows the second separator, not a token: for "1/2/3/4" the
  // conversion is given "3/4" as a whole.
  const char* rest = second != nullptr ? save : nullptr;
  unsigned char value[3];
  // The null tests stand before the conversions, and the numbers go to a local array first, so the
  // caller gets all three values or none.
  bool ok = first != nullptr && second != nullptr && rest != nullptr && welo_str_to_uchar(first, &value[0]) == 0 &&
            welo_str_to_uchar(second, &value[1]) == 0 && welo_str_to_uchar(rest, &value[2]) == 0;
  // The three parts point into the copy, so it can be freed only after the conversions.
  free(copy);
  if (!ok) return 0;
  for (int i = 0; i < 3; ++i) {
    if (outs[i] != nullptr) *outs[i] = value[i];
  }
  return 1;
}

char* cli_tmpnam(char* buf) {
  char* name = buf != nullptr ? buf : g_tmpnam;
  // The template is written anew on each call because mkstemp replaces the X characters in place.
  // A buffer from the caller must have CLI_TMPNAM_SIZE bytes.
  snprintf(name, CLI_TMPNAM_SIZE, "/tmp/cli_XXXXXX");
  tsp_before_yield();
  int fd = mkstemp(name);
  tsp_after_yield();
  if (fd < 0) return nullptr;
  // Only the descriptor is closed: the empty file remains and keeps the name taken, so removing it
  // is left to the caller.
  close(fd);
  return name;
}

void cli_write_int(char** cursor, int* room, int value) { cli_write_data(cursor, room, &value, sizeof value); }

void cli_write_data(char** cursor, int* room, const void* data, unsigned length) {
  // The room is counted down but not tested, so the caller must make sure beforehand that `length`
  // bytes fit. Integers are written in the machine's own size and byte order, as cli_read_int
  // expects them.
  memcpy(*cursor, data, length);
  *cursor += length;
  *room -= (int)length;
}

int cli_read_int(char** cursor, int* room, int* value) {
  // The cast keeps the comparison signed; otherwise a negative room would turn into a huge
  // unsigned number and pass. On 0 the cursor, the room and the value are unchanged.
  if (*room < (int)sizeof *value) return 0;
  memcpy(value, *cursor, sizeof *value);
  *cursor += sizeof *value;
  *room -= (int)sizeof *value;
  return 1;
}

// ---- Build information ----

int cli_print_build_info(_cli_data_t* cdata, const char* name, const char* version, const char* built,
                         const char* extra) {
  name = or_empty(name);
  version = or_empty(version);
  built = or_empty(built);
  extra = or_empty(extra);
  const bool threads = cli_is_set(cdata, "threads");
  const char* wanted = nullptr;
  if (cli_get_string(cdata, "<comp-string>", &wanted)) {
    int other = strcmp(wanted, name);
    // A component that was not asked for prints nothing and returns the nonzero strcmp result. The
    // name is compared before `threads` is looked at, so the thread table also comes only from the
    // component that was named.
    if (other != 0) return other;
    if (threads) return print_threads(cdata);
    // The tag names follow the values, one for each conversion and in the same order; a new column
    // needs both its value and its tag.
    return cli_new_printf(cdata, "%-15s%-20s%s\n%s\n", name, version, built, extra, CLI_BUILD_INFO_TAG_NAME,
                          CLI_BUILD_INFO_TAG_VERSION, CLI_BUILD_INFO_TAG_BUILT, CLI_BUILD_INFO_TAG_EXTRA);
  }
  if (threads) return print_threads(cdata);
  return cli_new_printf(cdata, "%-15s%-20s%s\n", name, version, built, CLI_BUILD_INFO_TAG_NAME,
                        CLI_BUILD_INFO_TAG_VERSION, CLI_BUILD_INFO_TAG_BUILT);
}

}  // extern "C"
