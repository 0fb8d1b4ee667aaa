/*
 * Holds the fixed table of environment variables and finds a row by its code. Rows of kind 3 point
 * to the name lists at the top, and the other rows carry a null list and a count of 0. All of it
 * is constant data, so pointers to rows and names stay valid for the whole run.
 */
#include "loglib/blob/env_variable_table.h"

namespace {

// Order is meaning in these lists: a record stores the position counted from 1, so 1 is CONSTANT
// and 3 is NEGEXP. Inserting or sorting names would change how existing logs read.
constexpr const char* kThinkDistValues[] = {"CONSTANT", "UNIFORM", "NEGEXP"};
// The row's count must match the list, since a bare pointer carries no length. Here it is 12, with
// PREV_IG_FS at 9 and LC at 12.
constexpr const char* kThinkDefValues[] = {"FCS", "LCS", "FCR",        "LCR",        "FS", "LS",
                                           "FR",  "LR",  "PREV_IG_FS", "PREV_IG_LS", "FC", "LC"};
constexpr const char* kParityValues[] = {"NONE", "EVEN", "ODD"};
constexpr const char* kTimeoutActValues[] = {"FATAL", "IGNORE"};
// Shares only its first two names with the log level list: value 3 is ESSENTIAL here and TIMEOUT
// there, so the two cannot be merged.
constexpr const char* kRecordLevelValues[] = {"ALL",   "OFF",     "ESSENTIAL", "MINIMAL",
                                              "TIMER", "FAILURE", "COMMAND"};
constexpr const char* kLogLevelValues[] = {"ALL", "OFF", "TIMEOUT", "ERROR", "UNEXPECTED"};
constexpr const char* kFlowControlValues[] = {"NONE", "INPUT", "OUTPUT", "BOTH", "RTS"};
// Not a 0/1 flag: ON is value 1 and OFF is value 2.
constexpr const char* kModemControlValues[] = {"ON", "OFF"};
constexpr const char* kScreenMatchValues[] = {"CURSOR", "DATA", "CURSOR_DATA", "DATA_ATTR",
                                              "CURSOR_DATA_ATTR"};

}  // namespace

// {code, name, value kind, value names, count}, in the agents' order.
const EnvVariable EnvVariableArray[kEnvVariableCount] = {
    {97, "Think_avg", 1, nullptr, 0},
    {115, "Think_sd", 1, nullptr, 0},
    {121, "Typing_dly", 1, nullptr, 0},
    {108, "Line", 1, nullptr, 0},
    {98, "Baud", 1, nullptr, 0},
    {99, "Charsize", 1, nullptr, 0},
    {111, "Stopbits", 1, nullptr, 0},
    {118, "Timeout_val", 1, nullptr, 0},
    {73, "Mystack", 1, nullptr, 0},
    {69, "Emulation", 1, nullptr, 0},
    {77, "Screen_mask", 1, nullptr, 0},
    {67, "Client", 1, nullptr, 0},
    {76, "Current_client", 1, nullptr, 0},
    {82, "Request_match", 1, nullptr, 0},
    {120, "Think_max", 1, nullptr, 0},
    {88, "Xtext_filter", 1, nullptr, 0},
    {65, "Auto_gxrecv", 1, nullptr, 0},
    {80, "Xprotocol", 1, nullptr, 0},
    {85, "Button_dly", 1, nullptr, 0},
    {116, "Motion_dly", 1, nullptr, 0},
    {75, "Keystoke_dur", 1, nullptr, 0},
    {105, "Buttonclick_dur", 1, nullptr, 0},
    {79, "Image_info", 1, nullptr, 0},
    {68, "Check_unread", 1, nullptr, 0},
    {84, "Check_xclients", 1, nullptr, 0},
    {89, "Initial_dly_max", 1, nullptr, 0},
    {113, "Think_dly_scale", 1, nullptr, 0},
    {122, "Typing_dly_scale", 1, nullptr, 0},
    {81, "Motion_dly_scale", 1, nullptr, 0},
    {90, "Delay_dly_scale", 1, nullptr, 0},
    {87, "Timeout_scale", 1, nullptr, 0},
    {86, "User_xevents", 1, nullptr, 0},
    {106, "Suspend_check", 1, nullptr, 0},
    {74, "Screen", 1, nullptr, 0},
    {110, "Server_connection", 1, nullptr, 0},
    {78, "CS_blocksize", 1, nullptr, 0},
    {119, "Column_headers", 1, nullptr, 0},
    {35, "Table_boundaries", 1, nullptr, 0},
    {42, "Sqlexec_control_sybase", 1, nullptr, 0},
    {64, "Sqlexec_control_oracle", 1, nullptr, 0},
    {38, "Max_nrecv_saved", 1, nullptr, 0},
    {91, "Audit", 1, nullptr, 0},
    {93, "Geom_polyfill", 1, nullptr, 0},
    {95, "Think_cpu_threshold", 1, nullptr, 0},
    {94, "Think_cpu_dly_scale", 1, nullptr, 0},
    {33, "Connect_retrys", 1, nullptr, 0},
    {37, "Connect_retry_interval", 1, nullptr, 0},
    {36, "Sqlnrecv_long", 1, nullptr, 0},
    {124, "Http_control", 1, nullptr, 0},
    {63, "Statement_id", 1, nullptr, 0},
    {45, "Line_speed", 1, nullptr, 0},
    {61, "Cursor_id", 1, nullptr, 0},
    {48, "Iiop_control", 1, nullptr, 0},
    {49, "LogEvent_control", 1, nullptr, 0},
    {50, "LogData_control", 1, nullptr, 0},
    {51, "QVR_disable", 1, nullptr, 0},
    {83, "Mysstack", 2, nullptr, 0},
    {43, "Iiop_principal", 2, nullptr, 0},
    {126, "Iiop_bind_modi", 2, nullptr, 0},
    {72, "Image_path", 2, nullptr, 0},
    {100, "Think_dist", 3, kThinkDistValues, 3},
    {102, "Think_def", 3, kThinkDefValues, 12},
    {112, "Parity", 3, kParityValues, 3},
    {117, "Timeout_act", 3, kTimeoutActValues, 2},
    {114, "Record_level", 3, kRecordLevelValues, 7},
    {71, "Log_level", 3, kLogLevelValues, 5},
    {70, "Flow_control", 3, kFlowControlValues, 5},
    {109, "Modem_control", 3, kModemControlValues, 2},
    {104, "Screen_match", 3, kScreenMatchValues, 5},
    {103, "Logout_sequence", 4, nullptr, 0},
    {101, "Escape_sequence", 4, nullptr, 0},
    {107, "Keymap", 4, nullptr, 0},
    {66, "Mybstack", 4, nullptr, 0},
};

// Searches row by row because the table is not sorted by code; code 100 is found only at the 61st
// row, Think_dist. kEnvVariableCount has to equal the number of rows written: a larger count would
// add zero-filled rows, and code 0 would then match one with a null name instead of giving null.
const EnvVariable* FindEnvVariable(unsigned char code) {
  // The loop variable must be a reference, as its address is returned; a copy would be gone after
  // the return.
  for (const EnvVariable& row : EnvVariableArray) {
    if (row.code == code) return &row;
  }
  return nullptr;
}
