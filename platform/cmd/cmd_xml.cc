// XML transactions of the command-output library: the per-thread record and its transitions.
#include "platform/cmd/cmd_xml.h"

#include <errno.h>

extern "C" {

// Moves the calling thread's transaction record between idle and in progress; being thread-local,
// it needs no lock.
__thread cmd_xml_info_s g_cmd_xml_info = {1, 0, 0, CMD_XML_STATE_IDLE, -1};

int cmd_xml_begin_transaction(quix_sap_t sap) {
  if (sap <= 0) {
    errno = EINVAL;
    return -1;
  }
  // Runs before the new values are stored, so that a document left open is counted in ended before
  // begun grows.
  cmd_xml_end_transaction();
  g_cmd_xml_info.state = CMD_XML_STATE_IN_PROGRESS;
  g_cmd_xml_info.sap = sap;
  g_cmd_xml_info.begun++;
  return 0;
}

int cmd_xml_in_transaction(void) {
  return g_cmd_xml_info.state == CMD_XML_STATE_IN_PROGRESS && g_cmd_xml_info.sap >= 0 ? 1 : 0;
}

int cmd_xml_end_transaction(void) {
  if (g_cmd_xml_info.state == CMD_XML_STATE_IDLE) return 0;
  g_cmd_xml_info.state = CMD_XML_STATE_IDLE;
  g_cmd_xml_info.sap = -1;
  g_cmd_xml_info.ended++;
  return 1;
}

}  // extern "C"
