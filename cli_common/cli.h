// The whole public interface of the library in one include. Every public header of cli_common/ is listed
// here; the build checks that none is missing.
#ifndef CLI_COMMON_CLI_H
#define CLI_COMMON_CLI_H

#include "cli_common/cli_args.h"
#include "cli_common/cli_array.h"
#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_debug_cmds.h"
#include "cli_common/cli_debug_timer.h"
#include "cli_common/cli_error.h"
#include "cli_common/cli_filter.h"
#include "cli_common/cli_fixed_tlv.h"
#include "cli_common/cli_format.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_fq_tree.h"
#include "cli_common/cli_help_label.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_output.h"
#include "cli_common/cli_pcl_exp.h"
#include "cli_common/cli_print_buffer.h"
#include "cli_common/cli_query.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_smalloc.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_string_array.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_tlv_string.h"
#include "cli_common/cli_trace.h"

#endif
