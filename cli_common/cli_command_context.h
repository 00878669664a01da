// command_context_c: one command in execution - the received message (in which the reply is built), the text
// the callback prints, where that output goes and how the answer is returned. The handle `_cli_data_t*` that
// callbacks receive points to a context: the argument getters read its message, the output calls append to
// its output buffer and call its flush.
//
// call_command is the heart of command dispatch: it reads the routing fields, finds the callback by name and
// runs it between the component's hooks, then returns the output - streamed to the output SAP in paged chunks
// of at most 30000 bytes when the requester named a filter terminal (or the component has an output hook),
// otherwise as the first 120 characters of the reply's "_CLI_ERROR_STRING_FIELD" - and sends the reply with
// "_CLI_RETURN_FIELD" and "_CLI_ORIGINAL_COMMAND_FIELD" to the sender. All streamed output of a command is sent
// before its reply; the reply is the last thing a command sends.
//
// Resources. A context owns its output handle (released at the end of every command), its output descriptor
// (closed by close_output or reset, whichever comes first; a captured-output file is removed with it) and its
// flush handle (bound at the first flush, kept until the context is destroyed). Each is released once.
//
// A context is used by one thread at a time. Heap contexts come from malloc_c's operator new under
// CLI_MTRACK_CMDCTX.
#ifndef CLI_COMMON_CLI_COMMAND_CONTEXT_H
#define CLI_COMMON_CLI_COMMAND_CONTEXT_H

#include <stdint.h>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_print_buffer.h"
#include "platform/cmd/cmd_output.h"
#include "platform/quix/quix.h"
#include "platform/threads/welo.h"

// The callbacks' handle. A context is one; cli_context_of turns a handle back into its context.
struct _cli_data_t {};

class command_context_c : public malloc_c, public _cli_data_t {
 public:
  // Output types (from "_CLI_OUTPUT_FORMAT_FIELD").
  static constexpr int kOutputText = 1;
  static constexpr int kOutputXml = 2;
  // Largest chunk of text sent at once, and the usual flush threshold.
  static constexpr unsigned kChunkSize = 30000;
  // Characters of buffered output that go into the reply's error string when output is not streamed.
  static constexpr unsigned kErrorStringMax = 120;
  // call_command's result for a message without a command name, or a refused pre-hook.
  static constexpr int kNoCommand = -7;
  // The code output_error replies with, and the one that, with a vanished requester, removes the command line.
  static constexpr int kGeneralError = -500;
  // flush_output's result when the flush handle cannot be bound: this, with the low 12 bits of errno.
  static constexpr uint32_t kBindFailure = 0x81710000u;

  // Message reset, buffer empty, no output file, text output, no handle, flush handle unbound, output going on.
  command_context_c();
  // Releases what reset releases and unbinds the flush handle.
  ~command_context_c();
  command_context_c(const command_context_c&) = delete;
  command_context_c& operator=(const command_context_c&) = delete;

  // Ready for the next command: empties the output buffer, closes an output descriptor still open (removing a
  // captured-output file), releases an output handle still held, resets the message and lets output go on again
  // (a stop belongs to the command it stopped). The flush handle stays: a context the CLI thread reuses keeps
  // its bound handle.
  void reset();

  // Runs the command in the message (routing fields, hooks, callback, output, reply); see the file comment.
  // `is_server`: the context runs in the CLI server; `no_reply`: build the reply fields but send nothing (a
  // batch); `no_wait`: do not wait until the sender dropped the reply; `reply_queue`: the queue to reply from
  // (null: one of its own). Returns the command's return code: the callback's, kNoCommand, 0 for a name that
  // no callback has; 2 means the component exits, and then no reply is sent.
  int call_command(unsigned is_server, unsigned no_reply, unsigned no_wait, msg_que_c* reply_queue);

  // Moves buffered output on: to the output descriptor when one is set (1 when all was written), as an XML
  // document for XML output, or as text in chunks of at most 30000 bytes, each followed by the paging
  // handshake, once at least `threshold` bytes are buffered (fewer stay buffered: 1). 1 = delivered or kept;
  // 0 = the receiver stopped the output (from then on, until reset, every flush discards the buffer and
  // returns 0);
  // kBindFailure | (errno & 0xfff) when the flush handle cannot be bound (the next flush tries again).
  int flush_output(int threshold);
  // Ends streamed output: an output descriptor is closed and, when it was the captured-output file, that file's
  // printable text (what strings(1) would keep) is printed into the buffer; then the rest of the buffer (text)
  // or the document (XML) is sent.
  void close_output();
  // Kept for the output path: does nothing, returns 1.
  int open_output(const char* filter);
  // Sends `text` (verbatim) as the output of a failed command with "_CLI_RETURN_FIELD" -500: streamed when a
  // filter name came, and the message itself to the output SAP when there is one.
  void output_error(const char* text);
  // Tells the sender that the component exits: a message whose only item is "_CLI_RETURN_FIELD" = 2, from a
  // queue of its own, without waiting for the drop.
  void reply_exiting();
  // Fills `info` about the output SAP: 0 when the SAP is 0; else quix_sap_info_get_for_sap's result through the
  // flush handle (0 = the SAP exists; the record then holds its pending count).
  int get_quix_dest_sap_info(quix_sap_info_s* info);

  // ---- members the API reads and writes ----

  msg_c& msg() { return msg_; }
  const msg_c& msg() const { return msg_; }
  print_buffer_c& output() { return output_; }
  const print_buffer_c& output() const { return output_; }
  void set_output_type(int type) { output_type_ = type; }
  int get_output_type() const { return output_type_; }
  // The command-output handle of the running command (text or XML); null between commands.
  cmd_handle_t* get_xml_handle() const { return output_handle_; }
  // The output descriptor (-1: output is not redirected), and whether it is the captured-output file.
  int output_file() const { return output_file_; }
  // Makes `fd` the output descriptor (the context closes it from now on) and returns the one it replaces,
  // which is the caller's again (a captured-output file it replaces is removed, its descriptor stays open).
  // `captured`: `fd` is the captured-output file of slot `slot` (cli_captured_output.h), which the context
  // then removes and gives back when it closes the descriptor.
  int set_output_file(int fd, bool captured, unsigned slot = 0);
  quix_sap_t sender_sap() const { return sender_sap_; }
  void set_sender_sap(quix_sap_t sap) { sender_sap_ = sap; }
  quix_sap_t output_sap() const { return output_sap_; }
  void set_output_sap(quix_sap_t sap) { output_sap_ = sap; }
  int flush_handle() const { return flush_handle_; }
  unsigned output_stopped() const { return output_stopped_; }
  // The context's print-stream record (filled by cli_get_pstream).
  welo_pstream_t& pstream() { return pstream_; }

 private:
  // The reply of step 10 of call_command.
  void send_reply(int result, unsigned is_server, unsigned no_wait, msg_que_c* reply_queue, const char* line);
  // Binds the flush handle when it is not; 0 or the bind-failure code.
  int bind_flush_handle();
  // The text and XML parts of flush_output.
  int flush_xml();
  int flush_text(unsigned threshold);
  // Writes the buffer to the output descriptor.
  int flush_to_file();
  // Closes the output descriptor; a captured file is filtered into the buffer when `keep_text`, and removed.
  void close_output_file(bool keep_text);
  // Removes the captured-output file of the output descriptor and gives its slot back; the descriptor stays.
  void forget_captured_file();
  // Prints the printable runs of at least 4 characters of the captured file `fd` (each followed by a newline,
  // as strings(1) prints them) into the buffer, flushing as it fills.
  void filter_captured(int fd);
  // Releases the output handle.
  void release_handle();
  // Stops output for the rest of the context's life and discards the buffer.
  void stop_output();

  // The command
  msg_c msg_;
  print_buffer_c output_;
  // Where output goes
  int32_t output_file_;
  uint32_t output_captured_;
  uint32_t captured_slot_;
  int32_t output_type_;
  cmd_handle_t* output_handle_;
  quix_sap_t sender_sap_;
  quix_sap_t output_sap_;
  // Streaming
  int32_t flush_handle_;
  uint32_t output_stopped_;
  welo_pstream_t pstream_;
};

// The acknowledgement of a batched command that ran in `context`: its reply fields, then the command's
// "_CLI_FQ_COMMAND_FIELD", "_CLI_FQ_PARENT_FIELD" and "_CLI_COMMAND_LINE_FIELD" as text and its
// "_CLI_RETURN_FIELD" and "_CLI_COMMAND_CRYPT_FIELD" as integers (each once), serialized into one
// "_CLI_BATCHED_MESSAGE_FIELD" item appended to `acks`. A byte form of 16384 bytes or more gives no item (traced).
void add_single_ack(command_context_c* context, tlv_ptrs_c* acks);

// The context a callback's handle points to; null for null.
inline command_context_c* cli_context_of(_cli_data_t* cdata) { return static_cast<command_context_c*>(cdata); }
inline const command_context_c* cli_context_of(const _cli_data_t* cdata) {
  return static_cast<const command_context_c*>(cdata);
}
// The handle of a context.
inline _cli_data_t* cli_cdata_of(command_context_c* context) { return context; }

#endif
