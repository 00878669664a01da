// Command output: handles, text chunks and the paging handshake, XML documents and error notices over quix.
#include "platform/cmd/cmd_output.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "platform/cmd/cmd_output_internal.h"
#include "platform/cmd/cmd_xml.h"

struct cmd_handle_s {
  uint32_t magic;
  int xml;
  // XML: the document of the rows printed since the last send (null while there is none) and its number.
  cmd_xml_doc* doc;
  unsigned part;
  // The XML transaction this handle opened, to end it at release if it is still the open one.
  quix_sap_t transaction_sap;
};

extern "C" {
__thread quix_sap_t g_tarmin_xml_sap = 0;
}

namespace {

constexpr uint32_t kHandleMagic = 0x434D4448u;  // "CMDH"

std::atomic<int> g_backend{-1};
__thread int g_comp_index = -1;

// The handle this library binds for itself while no back end is attached, and the transport namespace it was
// bound in (a process that moves to another namespace gets a new one).
pthread_mutex_t g_own_lock = PTHREAD_MUTEX_INITIALIZER;
int g_own_handle = -1;
std::string* g_own_namespace = nullptr;

std::string current_namespace() {
  const char* ns = getenv("CLI_QUIX_NAMESPACE");
  return ns != nullptr ? ns : "";
}

// The transport handle that cmd_prt_raw and cmd_prt_send_to send through; -1 with errno when none can be had.
int sending_handle() {
  int backend = g_backend.load(std::memory_order_acquire);
  if (backend >= 0) return backend;
  pthread_mutex_lock(&g_own_lock);
  std::string ns = current_namespace();
  if (g_own_handle >= 0 && (g_own_namespace == nullptr || *g_own_namespace != ns)) {
    quix_unbind(g_own_handle, 0);
    g_own_handle = -1;
  }
  if (g_own_handle < 0) {
    const uint32_t attributes[QUIX_BIND_ATTR_WORDS] = {1, 0, 1024, 0, 0, 15};
    g_own_handle = quix_bind(QUIX_BIND_KIND_OUTPUT, QUIX_SAP_ANY, attributes, "cmd_output");
    if (g_own_handle >= 0) {
      if (g_own_namespace == nullptr) g_own_namespace = new std::string;
      *g_own_namespace = ns;
    }
  }
  int handle = g_own_handle;
  int err = errno;
  pthread_mutex_unlock(&g_own_lock);
  errno = err;
  return handle;
}

bool valid(const cmd_handle_t* h) { return h != nullptr && h->magic == kHandleMagic; }

// One message through `quix_handle`; 0 or -1 with errno.
int send_one(int quix_handle, const quix_addr_s* to, int opcode, const void* payload, int length) {
  if (to == nullptr) {
    errno = EINVAL;
    return -1;
  }
  quix_msg_ref_s sent;
  if (quix_send(quix_handle, to, opcode, payload, length, &sent, nullptr, nullptr) != 0) return -1;
  quix_drop(quix_handle, &sent);
  return 0;
}

// `text` in chunks of at most CMD_CHUNK_MAX bytes.
int send_text(int quix_handle, const char* text, const quix_addr_s* to) {
  if (to == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (text == nullptr) return 0;
  size_t left = strlen(text);
  while (left > 0) {
    int n = left > CMD_CHUNK_MAX ? CMD_CHUNK_MAX : (int)left;
    if (send_one(quix_handle, to, CMD_OPC_TEXT, text, n) != 0) return -1;
    text += n;
    left -= (size_t)n;
  }
  return 0;
}

cmd_handle_t* new_handle(int xml) {
  cmd_handle_t* h = static_cast<cmd_handle_t*>(calloc(1, sizeof(cmd_handle_t)));
  if (h == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  h->magic = kHandleMagic;
  h->xml = xml;
  h->part = 1;
  return h;
}

}  // namespace

extern "C" {

cmd_handle_t* cmd_handle_get_text(void) { return new_handle(0); }

cmd_handle_t* cmd_handle_get_xml(void) {
  cmd_handle_t* h = new_handle(1);
  if (h != nullptr && g_tarmin_xml_sap > 0 && cmd_xml_begin_transaction(g_tarmin_xml_sap) == 0) {
    h->transaction_sap = g_tarmin_xml_sap;
  }
  return h;
}

void cmd_handle_release(cmd_handle_t* h) {
  if (!valid(h)) return;
  if (h->transaction_sap > 0 && cmd_xml_in_transaction() && g_cmd_xml_info.sap == h->transaction_sap) {
    cmd_xml_end_transaction();
  }
  if (h->doc != nullptr) cmd_xml_doc_free(h->doc);
  h->magic = 0;
  free(h);
}

int cmd_handle_is_xml(const cmd_handle_t* h) { return valid(h) && h->xml ? 1 : 0; }

int cmd_prt_raw(cmd_handle_t*, const char* text, const quix_addr_s* to) {
  int handle = sending_handle();
  if (handle < 0) return -1;
  return send_text(handle, text, to);
}

int cmd_prt_raw_extended(cmd_handle_t*, const char* text, const quix_addr_s* to, int quix_handle) {
  return send_text(quix_handle, text, to);
}

int cmd_prt_send_cookie_to_extended(cmd_handle_t*, int, int, const quix_addr_s* to, const uint32_t* cookie,
                                    int quix_handle, int (*receive_resp)(int handle, quix_recv_options_s* options)) {
  if (receive_resp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const uint32_t record[2] = {CMD_COOKIE_MAGIC, cookie != nullptr ? *cookie : 1u};
  if (send_one(quix_handle, to, CMD_OPC_COOKIE, record, sizeof record) != 0) return -1;
  quix_recv_options_s options = quix_recv_options_make(0, 0);
  return receive_resp(quix_handle, &options) != 0 ? CMD_PRT_STOPPED : 0;
}

int cmd_prt_send_to(cmd_handle_t* h, const quix_addr_s* to) {
  if (!valid(h) || to == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (!h->xml || h->doc == nullptr) return 0;
  const void* data = nullptr;
  int length = 0;
  int rc = cmd_xml_doc_finish(h->doc, &data, &length);
  if (rc == 0) {
    int handle = sending_handle();
    rc = handle < 0 ? -1 : send_one(handle, to, CMD_OPC_XML, data, length);
  }
  // The rows are gone either way: a document that could not be sent is not sent twice.
  int err = errno;
  cmd_xml_doc_free(h->doc);
  h->doc = nullptr;
  h->part++;
  errno = err;
  return rc;
}

int cmd_send_nok_to_addr(cmd_handle_t*, const quix_addr_s* to, int quix_handle, int code, const char* text) {
  if (text == nullptr) text = "";
  size_t n = strlen(text) + 1;
  if (n > (size_t)QUIX_PAYLOAD_MAX - 4) n = (size_t)QUIX_PAYLOAD_MAX - 4;
  char* payload = static_cast<char*>(malloc(4 + n));
  if (payload == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int32_t word = code;
  memcpy(payload, &word, 4);
  memcpy(payload + 4, text, n);
  payload[4 + n - 1] = '\0';
  int rc = send_one(quix_handle, to, CMD_OPC_NOK, payload, (int)(4 + n));
  int err = errno;
  free(payload);
  errno = err;
  return rc;
}

int cmd_prt_arg_make_str(cmd_prt_arg_t* arg, const char* tag, const char* value, uint32_t length) {
  if (arg == nullptr || tag == nullptr || value == nullptr) {
    errno = EINVAL;
    return -1;
  }
  arg->tag = tag;
  arg->value = value;
  arg->length = length;
  return 0;
}

int cmd_prt2(cmd_handle_t* h, const char* format, int count, const cmd_prt_arg_t* args, int) {
  if (!valid(h) || !h->xml || format == nullptr || count < 0 || count > CMD_PRT_ARGS_MAX ||
      (count > 0 && args == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  if (h->doc == nullptr) {
    h->doc = cmd_xml_doc_new(h->part);
    if (h->doc == nullptr) return -1;
  }
  return cmd_xml_doc_add_row(h->doc, format, count, args);
}

int cmd_req_get_tlv_size(cmd_handle_t* h, uint32_t* size) {
  if (!valid(h) || !h->xml || size == nullptr) {
    errno = EINVAL;
    return -1;
  }
  *size = h->doc != nullptr ? cmd_xml_doc_size(h->doc) : 0;  // nothing printed since the last send
  return 0;
}

int cmd_backend_init(int quix_handle) {
  g_backend.store(quix_handle < 0 ? -1 : quix_handle, std::memory_order_release);
  return 0;
}

int cmd_set_comp_index(int index) {
  g_comp_index = index;
  return 0;
}

int cmd_get_comp_index(void) { return g_comp_index; }

}  // extern "C"
