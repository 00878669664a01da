// The library's result codes, named in one place for every layer. The conventions they follow:
// - exported calls (cli_*) and the queue's send and receive return CLI_OK (0) or a negative code below; the
//   few positive results named here have their meaning only where the call that returns them says so;
// - class operations return 1 for success and 0 for failure, serializers a byte count or -1, lookups a pointer
//   or null;
// - the platform (platform/) answers -1 with errno, unless its header names answers of its own (cmd_show.h,
//   sm.h, ...), which it keeps beside the calls that give them.
// A command callback returns one of these codes, or its own, to the CLI server. The texts of the codes belong to
// the error-text calls; a code without a text is shown with its number.
#ifndef CLI_COMMON_CLI_RESULT_H
#define CLI_COMMON_CLI_RESULT_H

enum {
  CLI_OK = 0,                           // "ok"
  CLI_ERR_NO_MEMORY = -1,               // "Out of memory"
  CLI_ERR_COMPONENT_NAME = -2,          // "Invalid component name"
  CLI_ERR_COMMAND_TYPE = -3,            // "Invalid command type"
  CLI_ERR_SPAWN = -4,                   // "Couldn't spawn component"
  CLI_ERR_SERVER = -5,                  // "Couldn't communicate with cli server"
  CLI_ERR_INVALID_ARG = -6,             // "Invalid arg"
  CLI_ERR_COMMAND_NOT_FOUND = -7,       // "Command name not found"
  CLI_ERR_NO_RETURN_FIELD = -8,         // "Missing return field"
  CLI_ERR_QUEUE = -9,                   // "Problems with message que"
  CLI_ERR_QUEUE_OPEN = -10,             // "Can't open message que"
  CLI_ERR_MODE = -11,                   // "Mode error"
  CLI_ERR_NO_SUCH_MODE = -12,           // "Mode doesn't exist"
  CLI_ERR_FIELD = -13,                  // "Message field error"
  CLI_ERR_FILTER_OPEN = -14,            // "Can not open filter"
  CLI_ERR_AMBIGUOUS_TOKEN = -15,        // "Ambiguous token"
  CLI_ERR_NO_TOKEN_MATCH = -16,         // "No token match"
  CLI_ERR_TOKEN_RANGE = -17,            // "Token out of range"
  CLI_ERR_DEAD_COMPONENT = -18,         // "Dead component"
  CLI_ERR_INCOMPLETE_COMMAND = -19,     // "Incomplete command"
  CLI_ERR_INVALID_COMMAND = -20,        // "Invalid command"
  CLI_ERR_MARKER_IN_TEXT = -21,         // (no text) a policy expression holds an fq-string marker byte
  CLI_ERR_TOO_BIG = -22,                // "Msg too big to send"
  CLI_ERR_INVALID_INTERFACE = -23,      // "Invalid interface"
  CLI_ERR_FILE_NOT_FOUND = -24,         // "File not found"
  CLI_ERR_TIMED_OUT = -26,              // "Command timed out"
  CLI_ERR_CANCELED = -27,               // "Operation canceled"
  CLI_ERR_AMBIGUOUS_COMMAND = -28,      // "Ambiguous command"
  CLI_ERR_BATCH_LENGTH = -32,           // (no text) a batched message with a negative length
  CLI_ERR_RANGE_PARTLY_FAILED = -34,    // (no text) a range command failed for some members, which it lists
  CLI_ERR_BATCH_COMMAND_FAILED = -36,   // (no text) a command of a batch returned a negative code
  CLI_ERR_GENERAL = -500,               // "General Error"

  // Positive results of their own.
  CLI_RESULT_EXIT = 2,          // from a command callback (and so in its reply): the component exits
  CLI_RESULT_BATCH_ACK = 2,     // from a command sent to another component: the reply was a batch acknowledgement
  CLI_RESULT_PEER_UNBOUND = 10  // from the queue's send: nobody holds the destination SAP any more
};

#endif
