// One end of the shell conversation over the transport.
#include "tools/common/cli_shell_link.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "cli_common/cli_msg_fields.h"

// Carries TLV lists as single messages over one queue handle, which the object owns from a
// successful bind until destruction; a negative handle means nothing is bound. Sending packs a
// list into one payload, and receiving loops until a list with a command field arrives. The two
// free functions then read fields from such a list, with a fallback for the caller.
shell_link_c::~shell_link_c() {
  if (handle_ >= 0) quix_unbind(handle_, 0);
}

bool shell_link_c::bind(quix_sap_t sap, const char* name) {
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, sap, nullptr, name);
  if (h < 0) return false;
  handle_ = h;
  // Read back from the handle, because with QUIX_SAP_ANY the transport picks the number.
  sap_ = quix_sap_get(h);
  return true;
}

bool shell_link_c::send(quix_sap_t to, const tlv_ptrs_c& items) {
  std::vector<char> buf(QUIX_PAYLOAD_MAX);
  int n = items.serialize(buf.data(), static_cast<unsigned>(buf.size()));
  if (n < 0) {
    errno = EMSGSIZE;
    return false;
  }
  quix_addr_s addr = {QUIX_NODE_LOCAL, to};
  return quix_send(handle_, &addr, QUIX_OPC_CLI_COMMAND, buf.data(), n, nullptr, nullptr, nullptr) == 0;
}

bool shell_link_c::receive(tlv_ptrs_c* items, quix_sap_t* from, unsigned timeout_seconds) {
  for (;;) {
    quix_msg_ref_s ref;
    quix_recv_options_s opts = quix_recv_options_make(timeout_seconds, 0);
    if (quix_recv(handle_, &ref, &opts) != 0) return false;
    items->reset();
    const char* payload = static_cast<const char*>(quix_payload_get(&ref));
    int size = quix_payload_size(&ref);
    // The checks short-circuit, so an absent or empty payload never reaches deserialize.
    bool ok = quix_opc_get(&ref) == QUIX_OPC_CLI_COMMAND && payload && size > 0 &&
              items->deserialize(payload, size) > 0 && items->find(TLV_TYPE_STRING, CLI_COMMAND_FIELD);
    *from = quix_sender_sap_get(&ref);
    // The sender is read first, since ref must not be used after the drop.
    quix_drop(handle_, &ref);
    if (ok) return true;
  }
}

// An empty value counts as absent; a five-byte value "ab", NUL, "cd" gives "ab".
std::string shell_text(const tlv_ptrs_c& items, const char* label, const char* otherwise) {
  const char* s = nullptr;
  tlv_c* t = items.find(TLV_TYPE_STRING, label);
  if (!t || t->length() == 0 || t->get_string(&s) != 1) return otherwise;
  // A text ends at its NUL, or at the end of the value when another process sent none.
  return std::string(s, strnlen(s, t->length()));
}

int shell_int(const tlv_ptrs_c& items, const char* label, int otherwise) {
  int v;
  return items.get_integer(label, &v) == 1 ? v : otherwise;
}
