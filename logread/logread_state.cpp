/*
 * Defines the state shared by the reader and its decoders; the starting values make the first step
 * read the log's first event.
 */
#include "logread/logread_state.h"

unsigned char b_first_event = 1;
unsigned char stay_cur_rec = 0;

char* pcur_blob = nullptr;
short cur_blob_size = 0;
unsigned char cur_code = 0;

common_cmd_rec rec_cmd = {};
common_cmd_rec* prec_cmd = nullptr;
user_rec rec_user = {};
user_rec* prec_user = nullptr;
env_rec env = {};
env_rec* penv = nullptr;
script_rec rec_script = {};
script_rec* prec_script = nullptr;

char* puser_name = nullptr;
char* pdev_name = nullptr;
char* pscript_name = nullptr;
