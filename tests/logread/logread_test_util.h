// Helpers of the sequential reader's tests: the process-wide state put back
// to a known value, a snapshot of everything the decoders may change, and a
// BLOB handed to the decoders as the current one.
#ifndef FIXLOG_TESTS_LOGREAD_LOGREAD_TEST_UTIL_H_
#define FIXLOG_TESTS_LOGREAD_LOGREAD_TEST_UTIL_H_

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "logread/logread_state.h"

namespace logreadtest {

inline std::optional<std::string> TextOf(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

inline void ReplaceText(char** slot, const char* text) {
  std::free(*slot);
  *slot = text != nullptr ? strdup(text) : nullptr;
}

// Every decoded record zero, every pointer and text none, the flags as at
// start-up.
inline void ResetReaderState() {
  ReplaceText(&rec_cmd.text_1, nullptr);
  ReplaceText(&rec_cmd.text_2, nullptr);
  ReplaceText(&puser_name, nullptr);
  ReplaceText(&pdev_name, nullptr);
  ReplaceText(&pscript_name, nullptr);
  rec_cmd = common_cmd_rec{};
  rec_user = user_rec{};
  env = env_rec{};
  rec_script = script_rec{};
  prec_cmd = nullptr;
  prec_user = nullptr;
  penv = nullptr;
  prec_script = nullptr;
  pcur_blob = nullptr;
  cur_blob_size = 0;
  cur_code = 0;
  b_first_event = 1;
  stay_cur_rec = 0;
}

// Everything a decoder may change, by value.
struct ReaderSnapshot {
  unsigned char cmd_fixed[52];  // rec_cmd up to the text pointers
  const char* text_1;
  const char* text_2;
  std::optional<std::string> text_1_value, text_2_value;
  user_rec user;
  env_rec environment;
  script_rec script;
  const void* pointers[4];
  const char* names[3];
  std::optional<std::string> name_values[3];

  static ReaderSnapshot Take() {
    ReaderSnapshot s;
    std::memcpy(s.cmd_fixed, &rec_cmd, sizeof s.cmd_fixed);
    s.text_1 = rec_cmd.text_1;
    s.text_2 = rec_cmd.text_2;
    s.text_1_value = TextOf(rec_cmd.text_1);
    s.text_2_value = TextOf(rec_cmd.text_2);
    s.user = rec_user;
    s.environment = env;
    s.script = rec_script;
    s.pointers[0] = prec_cmd;
    s.pointers[1] = prec_user;
    s.pointers[2] = penv;
    s.pointers[3] = prec_script;
    s.names[0] = puser_name;
    s.names[1] = pdev_name;
    s.names[2] = pscript_name;
    for (int i = 0; i < 3; ++i) s.name_values[i] = TextOf(s.names[i]);
    return s;
  }

  bool operator==(const ReaderSnapshot& o) const {
    return std::memcmp(cmd_fixed, o.cmd_fixed, sizeof cmd_fixed) == 0 && text_1 == o.text_1 &&
           text_2 == o.text_2 && text_1_value == o.text_1_value && text_2_value == o.text_2_value &&
           std::memcmp(&user, &o.user, sizeof user) == 0 &&
           std::memcmp(&environment, &o.environment, sizeof environment) == 0 &&
           std::memcmp(&script, &o.script, sizeof script) == 0 &&
           std::memcmp(pointers, o.pointers, sizeof pointers) == 0 &&
           std::memcmp(names, o.names, sizeof names) == 0 && name_values[0] == o.name_values[0] &&
           name_values[1] == o.name_values[1] && name_values[2] == o.name_values[2];
  }
};

}  // namespace logreadtest

#endif  // FIXLOG_TESTS_LOGREAD_LOGREAD_TEST_UTIL_H_
