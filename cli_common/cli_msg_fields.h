// The vocabulary of the CLI's messages: the labels of the items that requests and replies carry, and the names
// of the commands that travel in CLI_COMMAND_FIELD. Every part of the library, the CLI server and the shell use
// these constants, so that a label is spelled in one place only; the texts are part of the wire form and must
// never change.
//
// Each label's comment gives the value it carries (text: TLV_TYPE_STRING; integer: TLV_TYPE_INTEGER; unsigned:
// TLV_TYPE_UINTEGER; SAP: a service access point number stored as TLV_TYPE_INTEGER; data: TLV_TYPE_DATA; batch:
// TLV_TYPE_BATCH; interface indexes: TLV_TYPE_IFINDEX_ARRAY) and what it means.
#ifndef CLI_COMMON_CLI_MSG_FIELDS_H
#define CLI_COMMON_CLI_MSG_FIELDS_H

// ---- Field labels ----

// text; name of the registered command that is to run (the command names below).
inline constexpr char CLI_COMMAND_FIELD[] = "_CLI_COMMAND_FIELD";
// text; the command line as typed or as stored.
inline constexpr char CLI_COMMAND_LINE_FIELD[] = "_CLI_COMMAND_LINE_FIELD";
// SAP (integer); where the reply goes; absent or 0 means that no reply is sent.
inline constexpr char CLI_SENDER_SAP_FIELD[] = "_CLI_SENDER_SAP_FIELD";
// SAP (integer); where printed output goes; absent means the sender.
inline constexpr char CLI_ORIG_SENDER_SAP_FIELD[] = "_CLI_ORIG_SENDER_SAP_FIELD";
// integer; the command's return code in a reply; 2 means that the component exits.
inline constexpr char CLI_RETURN_FIELD[] = "_CLI_RETURN_FIELD";
// text; in a reply: the command's buffered output, at most 120 characters, when the output was not streamed.
inline constexpr char CLI_ERROR_STRING_FIELD[] = "_CLI_ERROR_STRING_FIELD";
// text; in a reply: the command line that was run ("" when none came).
inline constexpr char CLI_ORIGINAL_COMMAND_FIELD[] = "_CLI_ORIGINAL_COMMAND_FIELD";
// text; output filter; its presence makes the command stream its output.
inline constexpr char CLI_FILTER_NAME_FIELD[] = "_CLI_FILTER_NAME_FIELD";
// integer; output kind: 1 text (the default), 2 XML.
inline constexpr char CLI_OUTPUT_FORMAT_FIELD[] = "_CLI_OUTPUT_FORMAT_FIELD";
// integer; index given to the platform's cmd_set_comp_index before the callback runs.
inline constexpr char CLI_COMPONENT_INDEX_FIELD[] = "_CLI_COMPONENT_INDEX_FIELD";
// integer; non-zero: run the command on a transient thread.
inline constexpr char CLI_IS_TRANSIENT_FIELD[] = "_CLI_IS_TRANSIENT_FIELD";
// text; present on commands that must wait until the component is ready.
inline constexpr char CLI_PROXY_MARKER_FIELD[] = "_CLI_PROXY_MARKER_FIELD";
// integer; why the command is sent; the exit request carries 2.
inline constexpr char CLI_REASON_FIELD[] = "_CLI_REASON_FIELD";
// batch; one serialized message inside a batch, or one serialized acknowledgement.
inline constexpr char CLI_BATCHED_MESSAGE_FIELD[] = "_CLI_BATCHED_MESSAGE_FIELD";
// integer; marker sent with a command line to the configuration database and echoed in batch acknowledgements.
inline constexpr char CLI_COMMAND_CRYPT_FIELD[] = "_CLI_COMMAND_CRYPT_FIELD";
// text; the sending component's name.
inline constexpr char CLI_COMPONENT_FIELD[] = "_CLI_COMPONENT_FIELD";
// text; the sending component's tag.
inline constexpr char CLI_TAG_FIELD[] = "_CLI_TAG_FIELD";
// integer; the tag data given to cli_init.
inline constexpr char CLI_TAG_DATA_FIELD[] = "_CLI_TAG_DATA_FIELD";
// unsigned; the options word of cli_init_with_opts.
inline constexpr char CLI_CTAGS_OPTIONS_FIELD[] = "_CLI_CTAGS_OPTIONS_FIELD";
// SAP (integer); the component's command SAP; in the answer of "_cli_get_comp_sap_command" the SAP asked for.
inline constexpr char CLI_COMPONENT_SAP_FIELD[] = "_CLI_COMPONENT_SAP_FIELD";
// unsigned; the sender's process id.
inline constexpr char CLI_EPID_FIELD[] = "_CLI_EPID_FIELD";
// unsigned; process id that owns a dynamic item.
inline constexpr char CLI_PID_FIELD[] = "_CLI_PID_FIELD";
// text; the mode path of the command, its elements separated by "/" (for example "/exec/configure/if"); not a
// fully-qualified command string.
inline constexpr char CLI_MODE_FIELD[] = "_CLI_MODE_FIELD";
// text; fully-qualified command; in the running-configuration request an integer 1 asking for fully-qualified
// output.
inline constexpr char CLI_FQ_COMMAND_FIELD[] = "_CLI_FQ_COMMAND_FIELD";
// text; fully-qualified parent mode.
inline constexpr char CLI_FQ_PARENT_FIELD[] = "_CLI_FQ_PARENT_FIELD";
// text; command name used as a key.
inline constexpr char CLI_COMMAND_NAME_FIELD[] = "_CLI_COMMAND_NAME_FIELD";
// text; key of the overlap check.
inline constexpr char CLI_COMMAND_KEY_FIELD[] = "_CLI_COMMAND_KEY_FIELD";
// text; command of the overlap check.
inline constexpr char CLI_PROCESS_COMMAND_FIELD[] = "_CLI_PROCESS_COMMAND_FIELD";
// IPv4 prefix; the IPv4 prefix (8 bytes) to test for overlap.
inline constexpr char CLI_OVERLAP_PREFIX_FIELD[] = "_CLI_OVERLAP_PREFIX_FIELD";
// unsigned; answer of the overlap check.
inline constexpr char CLI_OVERLAP_EXISTS_FIELD[] = "_CLI_OVERLAP_EXISTS_FIELD";
// integer; answer of an existence query.
inline constexpr char CLI_COMMAND_EXISTS_FIELD[] = "_CLI_COMMAND_EXISTS_FIELD";
// integer; present when the command is new.
inline constexpr char CLI_COMMAND_NEW_FIELD[] = "_CLI_COMMAND_NEW_FIELD";
// integer; present while a rollback runs.
inline constexpr char CLI_IS_ROLLBACK[] = "_CLI_IS_ROLLBACK";
// integer; the command line comes from an interactive session.
inline constexpr char CLI_IS_INTERACTIVE_FIELD[] = "_CLI_IS_INTERACTIVE_FIELD";
// text; comment kept with a configuration line.
inline constexpr char CLI_COMMENT_FIELD[] = "_CLI_COMMENT_FIELD";
// text; name of an alternate configuration database.
inline constexpr char CLI_ALTERNATE_NV_DB_FIELD[] = "_CLI_ALTERNATE_NV_DB_FIELD";
// integer; negate every matching command.
inline constexpr char CLI_NEGATE_ALL_FIELD[] = "_CLI_NEGATE_ALL_FIELD";
// text; key name and value for deleting by key.
inline constexpr char CLI_KEY_FIELD[] = "_CLI_KEY_FIELD";
// text; key name and value for deleting by key.
inline constexpr char CLI_KEY_VALUE_FIELD[] = "_CLI_KEY_VALUE_FIELD";
// text; interface name.
inline constexpr char CLI_INTERFACE_FIELD[] = "_CLI_INTERFACE_FIELD";
// integer; interface state.
inline constexpr char CLI_INTERFACE_STATE_FIELD[] = "_CLI_INTERFACE_STATE_FIELD";
// interface indexes; array of 32-bit interface indexes.
inline constexpr char CLI_IFINDEX_ARRAY_FIELD[] = "_CLI_IFINDEX_ARRAY_FIELD";
// text; VRF name.
inline constexpr char CLI_VRF_NAME_FIELD[] = "_CLI_VRF_NAME_FIELD";
// text; VLAN name.
inline constexpr char CLI_VLAN_NAME_FIELD[] = "_CLI_VLAN_NAME_FIELD";
// text; bridge-domain name.
inline constexpr char CLI_BDOMAIN_NAME_FIELD[] = "_CLI_BDOMAIN_NAME_FIELD";
// unsigned; send the untagged commands.
inline constexpr char CLI_UNTAGGED_FIELD[] = "_CLI_UNTAGGED_FIELD";
// text or integer; VRF name (text) or route context (integer, 1 when absent).
inline constexpr char CLI_ROUTE_CONTEXT_FIELD[] = "_CLI_ROUTE_CONTEXT_FIELD";
// unsigned; mode's interface ordinal.
inline constexpr char CLI_MODE_IOD_FIELD[] = "_CLI_MODE_IOD_FIELD";
// data; 4 bytes of per-mode session data.
inline constexpr char CLI_MODE_SESSION_DATA_FIELD[] = "_CLI_MODE_SESSION_DATA_FIELD";
// integer; present for a get-next request.
inline constexpr char CLI_GETNEXT_FIELD[] = "_CLI_GETNEXT_FIELD";
// text; terminal name; its presence marks an interactive command.
inline constexpr char CLI_TTY_NAME_FIELD[] = "_CLI_TTY_NAME_FIELD";
// text; user of the session.
inline constexpr char CLI_SESSION_USERNAME_FIELD[] = "_CLI_SESSION_USERNAME_FIELD";
// text; session identifier ("Session" when absent).
inline constexpr char CLI_SESSION_SESSION_ID_FIELD[] = "_CLI_SESSION_SESSION_ID_FIELD";
// text; terminal, file and component of a configuration session or lock.
inline constexpr char CLI_SESSION_TTY_FIELD[] = "_CLI_SESSION_TTY_FIELD";
// text; terminal, file and component of a configuration session or lock.
inline constexpr char CLI_SESSION_FILENAME_FIELD[] = "_CLI_SESSION_FILENAME_FIELD";
// text; terminal, file and component of a configuration session or lock.
inline constexpr char CLI_SESSION_COMPONENT_FIELD[] = "_CLI_SESSION_COMPONENT_FIELD";
// text; file that receives the running configuration.
inline constexpr char CLI_FILENAME_FIELD[] = "_CLI_FILENAME_FIELD";
// integer; inheritance attribute and its propagation.
inline constexpr char CLI_INHERIT_FIELD[] = "_CLI_INHERIT_FIELD";
// integer; inheritance attribute and its propagation.
inline constexpr char CLI_INHERIT_PROPAGATE_FIELD[] = "_CLI_INHERIT_PROPAGATE_FIELD";
// text; dynamic keyword: token, item, help text.
inline constexpr char CLI_TOKEN_NAME_FIELD[] = "_CLI_TOKEN_NAME_FIELD";
// text; dynamic keyword: token, item, help text.
inline constexpr char CLI_TOKEN_ITEM_FIELD[] = "_CLI_TOKEN_ITEM_FIELD";
// text; dynamic keyword: token, item, help text.
inline constexpr char CLI_TOKEN_HELP_FIELD[] = "_CLI_TOKEN_HELP_FIELD";
// text; dynamic range name.
inline constexpr char CLI_RANGE_NAME_FIELD[] = "_CLI_RANGE_NAME_FIELD";
// integer; type code of the bounds: 2, 9, 15 or 20.
inline constexpr char CLI_RANGE_TYPE_FIELD[] = "_CLI_RANGE_TYPE_FIELD";
// typed by the range type; the bounds, typed as "_CLI_RANGE_TYPE_FIELD" says.
inline constexpr char CLI_RANGE_LOWER_FIELD[] = "_CLI_RANGE_LOWER_FIELD";
// typed by the range type; the bounds, typed as "_CLI_RANGE_TYPE_FIELD" says.
inline constexpr char CLI_RANGE_UPPER_FIELD[] = "_CLI_RANGE_UPPER_FIELD";
// integer; readiness of the shared database.
inline constexpr char CLI_SDB_READY_FIELD[] = "_CLI_SDB_READY_FIELD";
// data; serialized argument list of a stored command.
inline constexpr char CLI_ARGS_FIELD[] = "_CLI_ARGS_FIELD";
// integer; identifier stored with a command.
inline constexpr char CLI_CID_FIELD[] = "_CLI_CID_FIELD";

// ---- Command names ----

// Handled by every component.
inline constexpr char CLI_DEBUG_CLI_COMMAND[] = "_cli_debug_cli_command";
inline constexpr char CLI_DRAIN_MEMORY_COMMAND[] = "_cli_drain_memory_command";
inline constexpr char CLI_EXIT_CLI_COMMAND[] = "_cli_exit_cli_command";

// Handled by every component except the CLI server: replay of stored configuration and the readiness callback.
inline constexpr char CLI_SEND_MY_COMMAND[] = "_cli_send_my_command";
inline constexpr char CLI_SEND_MY_NON_IF_COMMAND[] = "_cli_send_my_non_if_command";
inline constexpr char CLI_SEND_MY_IF_COMMAND[] = "_cli_send_my_if_command";
inline constexpr char CLI_SEND_MY_UNTAGGED_COMMAND[] = "_cli_send_my_untagged_command";
inline constexpr char CLI_SEND_MY_CLI_DONE_COMMAND[] = "_cli_send_my_cli_done_command";
inline constexpr char CLI_READY_COMPONENT_CB_CMD[] = "_cli_ready_component_cb_cmd";

// Requests sent to the CLI server.
inline constexpr char CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD[] = "_cli_add_change_mode_notifiee_cmd";
inline constexpr char CLI_ADD_COMMAND_LINE_IFINDEX[] = "_cli_add_command_line_ifindex";
inline constexpr char CLI_ADD_COMP_TAG_DATA_COMMAND[] = "_cli_add_comp_tag_data_command";
inline constexpr char CLI_ADD_DYNAMIC_ITEM_API[] = "_cli_add_dynamic_item_api";
inline constexpr char CLI_BATCHED_MESSAGE_CMD[] = "_cli_batched_message_cmd";
inline constexpr char CLI_CHECK_OVERLAP_CMD[] = "_cli_check_overlap_cmd";
inline constexpr char CLI_COMPONENT_PROCESSED_CMD[] = "_cli_component_processed_cmd";
inline constexpr char CLI_COMPONENT_READY_CMD[] = "_cli_component_ready_cmd";
inline constexpr char CLI_DB_ADD_COMMAND[] = "_cli_db_add_command";
inline constexpr char CLI_DB_DEL_COMMAND_LINE[] = "_cli_db_del_command_line";
inline constexpr char CLI_DB_DEL_COMMAND_NAME[] = "_cli_db_del_command_name";
inline constexpr char CLI_DB_DEL_MODE_NAME[] = "_cli_db_del_mode_name";
inline constexpr char CLI_DB_DISPATCH_NEGATE_COMMANDS[] = "_cli_db_dispatch_negate_commands";
inline constexpr char CLI_DB_EXISTS_COMMAND[] = "_cli_db_exists_command";
inline constexpr char CLI_DB_EXISTS_COMMAND_LINE[] = "_cli_db_exists_command_line";
inline constexpr char CLI_DB_HANDLE_COMMAND[] = "_cli_db_handle_command";
inline constexpr char CLI_DB_PURGE_INTERFACE_COMMAND[] = "_cli_db_purge_interface_command";
inline constexpr char CLI_DB_SET_COMMAND_LINE[] = "_cli_db_set_command_line";
inline constexpr char CLI_DEL_CHANGE_MODE_NOTIFIEE_CMD[] = "_cli_del_change_mode_notifiee_cmd";
inline constexpr char CLI_DEL_COMMAND_LINE_IFINDEX[] = "_cli_del_command_line_ifindex";
inline constexpr char CLI_DEL_COMP_TAG_DATA_COMMAND[] = "_cli_del_comp_tag_data_command";
inline constexpr char CLI_DEL_DYNAMIC_ITEM_API[] = "_cli_del_dynamic_item_api";
inline constexpr char CLI_DEL_DYNAMIC_TOKEN_API[] = "_cli_del_dynamic_token_api";
inline constexpr char CLI_GET_COMP_SAP_COMMAND[] = "_cli_get_comp_sap_command";
inline constexpr char CLI_IF_DONE_COMMAND[] = "_cli_if_done_command";
inline constexpr char CLI_LOCK_CONFIG_FILE_CMD[] = "_cli_lock_config_file_cmd";
inline constexpr char CLI_NON_IF_DONE_COMMAND[] = "_cli_non_if_done_command";
inline constexpr char CLI_PURGE_MY_CMD[] = "_cli_purge_my_cmd";
inline constexpr char CLI_PURGE_MY_NAMED_CMD[] = "_cli_purge_my_named_cmd";
inline constexpr char CLI_RESTART_ME_CMD[] = "_cli_restart_me_cmd";
inline constexpr char CLI_SAVE_DEBUG_COMMAND[] = "_cli_save_debug_command";
inline constexpr char CLI_SEND_MY_DEBUG_COMMAND[] = "_cli_send_my_debug_command";
inline constexpr char CLI_SEND_MY_DEBUG_FILTER_COMMAND[] = "_cli_send_my_debug_filter_command";
inline constexpr char CLI_SET_DYNAMIC_RANGE_API[] = "_cli_set_dynamic_range_api";
inline constexpr char CLI_SET_INHERIT_ATTRIBUTE_CMD[] = "_cli_set_inherit_attribute_cmd";
inline constexpr char CLI_SET_PARSE_CONDITION[] = "_cli_set_parse_condition";
inline constexpr char CLI_TERMINATE_SESSION_CMD[] = "_cli_terminate_session_cmd";
inline constexpr char CLI_UNLOCK_CONFIG_FILE_CMD[] = "_cli_unlock_config_file_cmd";
inline constexpr char CLI_UNSET_PARSE_CONDITION[] = "_cli_unset_parse_condition";
inline constexpr char CLI_UPDATE_INTERFACE_COMMAND[] = "_cli_update_interface_command";
inline constexpr char CLI_WRITE_RUNNING_COMMAND[] = "_cli_write_running_command";

// Commands of the CLI server that the library knows only by name. The second is spelled with its capital L.
inline constexpr char CLI_PROXY_COMMAND_CMD[] = "_cli_proxy_command_cmd";
inline constexpr char CLI_SEND_ALL_IF_COMMAND[] = "_cli_send_alL_if_command";
inline constexpr char CLI_WAIT_ON_NVDB[] = "_cli_wait_on_nvdb";

// The name of an exit command that a component registers: a printf format that takes the command's own name.
inline constexpr char CLI_EXIT_CMD_FORMAT[] = "_exit_%s_cmd";

// ---- Tables ----

// Every field label above, in the order of their declarations.
inline constexpr const char* const cli_msg_field_labels[] = {
    CLI_COMMAND_FIELD, CLI_COMMAND_LINE_FIELD, CLI_SENDER_SAP_FIELD, CLI_ORIG_SENDER_SAP_FIELD, CLI_RETURN_FIELD,
    CLI_ERROR_STRING_FIELD, CLI_ORIGINAL_COMMAND_FIELD, CLI_FILTER_NAME_FIELD, CLI_OUTPUT_FORMAT_FIELD,
    CLI_COMPONENT_INDEX_FIELD, CLI_IS_TRANSIENT_FIELD, CLI_PROXY_MARKER_FIELD, CLI_REASON_FIELD,
    CLI_BATCHED_MESSAGE_FIELD, CLI_COMMAND_CRYPT_FIELD, CLI_COMPONENT_FIELD, CLI_TAG_FIELD, CLI_TAG_DATA_FIELD,
    CLI_CTAGS_OPTIONS_FIELD, CLI_COMPONENT_SAP_FIELD, CLI_EPID_FIELD, CLI_PID_FIELD, CLI_MODE_FIELD,
    CLI_FQ_COMMAND_FIELD, CLI_FQ_PARENT_FIELD, CLI_COMMAND_NAME_FIELD, CLI_COMMAND_KEY_FIELD,
    CLI_PROCESS_COMMAND_FIELD, CLI_OVERLAP_PREFIX_FIELD, CLI_OVERLAP_EXISTS_FIELD, CLI_COMMAND_EXISTS_FIELD,
    CLI_COMMAND_NEW_FIELD, CLI_IS_ROLLBACK, CLI_IS_INTERACTIVE_FIELD, CLI_COMMENT_FIELD, CLI_ALTERNATE_NV_DB_FIELD,
    CLI_NEGATE_ALL_FIELD, CLI_KEY_FIELD, CLI_KEY_VALUE_FIELD, CLI_INTERFACE_FIELD, CLI_INTERFACE_STATE_FIELD,
    CLI_IFINDEX_ARRAY_FIELD, CLI_VRF_NAME_FIELD, CLI_VLAN_NAME_FIELD, CLI_BDOMAIN_NAME_FIELD, CLI_UNTAGGED_FIELD,
    CLI_ROUTE_CONTEXT_FIELD, CLI_MODE_IOD_FIELD, CLI_MODE_SESSION_DATA_FIELD, CLI_GETNEXT_FIELD, CLI_TTY_NAME_FIELD,
    CLI_SESSION_USERNAME_FIELD, CLI_SESSION_SESSION_ID_FIELD, CLI_SESSION_TTY_FIELD, CLI_SESSION_FILENAME_FIELD,
    CLI_SESSION_COMPONENT_FIELD, CLI_FILENAME_FIELD, CLI_INHERIT_FIELD, CLI_INHERIT_PROPAGATE_FIELD,
    CLI_TOKEN_NAME_FIELD, CLI_TOKEN_ITEM_FIELD, CLI_TOKEN_HELP_FIELD, CLI_RANGE_NAME_FIELD, CLI_RANGE_TYPE_FIELD,
    CLI_RANGE_LOWER_FIELD, CLI_RANGE_UPPER_FIELD, CLI_SDB_READY_FIELD, CLI_ARGS_FIELD, CLI_CID_FIELD,
};
inline constexpr unsigned cli_msg_field_label_count = sizeof cli_msg_field_labels / sizeof cli_msg_field_labels[0];

// Every command name above (the exit-command format excepted), in the order of their declarations.
inline constexpr const char* const cli_msg_command_names[] = {
    CLI_DEBUG_CLI_COMMAND, CLI_DRAIN_MEMORY_COMMAND, CLI_EXIT_CLI_COMMAND, CLI_SEND_MY_COMMAND,
    CLI_SEND_MY_NON_IF_COMMAND, CLI_SEND_MY_IF_COMMAND, CLI_SEND_MY_UNTAGGED_COMMAND, CLI_SEND_MY_CLI_DONE_COMMAND,
    CLI_READY_COMPONENT_CB_CMD, CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD, CLI_ADD_COMMAND_LINE_IFINDEX,
    CLI_ADD_COMP_TAG_DATA_COMMAND, CLI_ADD_DYNAMIC_ITEM_API, CLI_BATCHED_MESSAGE_CMD, CLI_CHECK_OVERLAP_CMD,
    CLI_COMPONENT_PROCESSED_CMD, CLI_COMPONENT_READY_CMD, CLI_DB_ADD_COMMAND, CLI_DB_DEL_COMMAND_LINE,
    CLI_DB_DEL_COMMAND_NAME, CLI_DB_DEL_MODE_NAME, CLI_DB_DISPATCH_NEGATE_COMMANDS, CLI_DB_EXISTS_COMMAND,
    CLI_DB_EXISTS_COMMAND_LINE, CLI_DB_HANDLE_COMMAND, CLI_DB_PURGE_INTERFACE_COMMAND, CLI_DB_SET_COMMAND_LINE,
    CLI_DEL_CHANGE_MODE_NOTIFIEE_CMD, CLI_DEL_COMMAND_LINE_IFINDEX, CLI_DEL_COMP_TAG_DATA_COMMAND,
    CLI_DEL_DYNAMIC_ITEM_API, CLI_DEL_DYNAMIC_TOKEN_API, CLI_GET_COMP_SAP_COMMAND, CLI_IF_DONE_COMMAND,
    CLI_LOCK_CONFIG_FILE_CMD, CLI_NON_IF_DONE_COMMAND, CLI_PURGE_MY_CMD, CLI_PURGE_MY_NAMED_CMD, CLI_RESTART_ME_CMD,
    CLI_SAVE_DEBUG_COMMAND, CLI_SEND_MY_DEBUG_COMMAND, CLI_SEND_MY_DEBUG_FILTER_COMMAND, CLI_SET_DYNAMIC_RANGE_API,
    CLI_SET_INHERIT_ATTRIBUTE_CMD, CLI_SET_PARSE_CONDITION, CLI_TERMINATE_SESSION_CMD, CLI_UNLOCK_CONFIG_FILE_CMD,
    CLI_UNSET_PARSE_CONDITION, CLI_UPDATE_INTERFACE_COMMAND, CLI_WRITE_RUNNING_COMMAND, CLI_PROXY_COMMAND_CMD,
    CLI_SEND_ALL_IF_COMMAND, CLI_WAIT_ON_NVDB,
};
inline constexpr unsigned cli_msg_command_name_count = sizeof cli_msg_command_names / sizeof cli_msg_command_names[0];

#endif
