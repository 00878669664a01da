// One end of the shell conversation (cli_shell_protocol.h): a transport handle and the sending and receiving
// of TLV lists over it.
#ifndef TOOLS_COMMON_CLI_SHELL_LINK_H
#define TOOLS_COMMON_CLI_SHELL_LINK_H

#include <string>

#include "cli_common/cli_tlv.h"
#include "platform/quix/quix.h"

class shell_link_c {
 public:
  shell_link_c() = default;
  ~shell_link_c();
  shell_link_c(const shell_link_c&) = delete;
  shell_link_c& operator=(const shell_link_c&) = delete;

  // Binds the handle to `sap` (QUIX_SAP_ANY: a free one) under `name`. False with errno from quix_bind.
  bool bind(quix_sap_t sap, const char* name);
  quix_sap_t sap() const { return sap_; }
  int handle() const { return handle_; }

  // Sends `items` to `to`. False with errno: EPIPE when nobody holds `to`, EMSGSIZE when the list does not fit
  // a message, else as quix_send.
  bool send(quix_sap_t to, const tlv_ptrs_c& items);
  // Receives the next message into `items` (emptied first) and its sender into `from`; `timeout_seconds` 0
  // waits without limit. Messages that are not TLV lists with a command field are dropped and skipped. False
  // with errno from quix_recv (ETIME at the timeout).
  bool receive(tlv_ptrs_c* items, quix_sap_t* from, unsigned timeout_seconds);

 private:
  int handle_ = -1;
  quix_sap_t sap_ = -1;
};

// The text of `label` in `items`, or `otherwise`.
std::string shell_text(const tlv_ptrs_c& items, const char* label, const char* otherwise = "");
// The integer `label` in `items`, or `otherwise`.
int shell_int(const tlv_ptrs_c& items, const char* label, int otherwise = 0);

#endif
