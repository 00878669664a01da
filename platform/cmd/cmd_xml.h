// XML transactions of the command-output library. A command whose output the CLI server asked for as XML
// writes one XML document; the library keeps the state of that document in the record g_cmd_xml_info of the
// thread that runs the command, from the moment the document is opened for a destination until the transaction
// ends. A transaction that a command left open (it failed or was cut short) is ended by the next message that
// thread's message queue takes, so that a document never runs on into the next command.
//
// g_cmd_xml_info, 32-bit words in host order:
//     0 version (1) | 4 transactions begun | 8 transactions ended | 12 state (CMD_XML_STATE_*) |
//     16 destination SAP of the open transaction, -1 when none
// The record is per thread, as g_tarmin_xml_sap is: a command of a transient thread keeps its document while
// the CLI thread takes its next messages, and neither thread touches the other's record.
#ifndef PLATFORM_CMD_CMD_XML_H
#define PLATFORM_CMD_CMD_XML_H

#include <stdint.h>

#include "platform/quix/quix.h"

#ifdef __cplusplus
extern "C" {
#endif

// States of the XML transaction (word 3 of g_cmd_xml_info).
#define CMD_XML_STATE_IDLE 0         // no transaction
#define CMD_XML_STATE_IN_PROGRESS 3  // a document is open for the destination in word 4

typedef struct cmd_xml_info_s {
  uint32_t version;
  uint32_t begun;
  uint32_t ended;
  uint32_t state;
  quix_sap_t sap;
} cmd_xml_info_s;

// The XML transaction record of the calling thread.
extern __thread cmd_xml_info_s g_cmd_xml_info;

// Opens a transaction for the destination `sap` (> 0): state CMD_XML_STATE_IN_PROGRESS. A transaction already
// open is ended first. Returns 0, or -1 with errno EINVAL for a SAP of 0 or below.
int cmd_xml_begin_transaction(quix_sap_t sap);
// 1 when a transaction is in progress (state 3 and a destination SAP that is not negative), else 0.
int cmd_xml_in_transaction(void);
// Ends the open transaction: state idle, no destination. Returns 1 when one was open, 0 when none was
// (then nothing changes).
int cmd_xml_end_transaction(void);

#ifdef __cplusplus
}
#endif

#endif
