/*
 * Turns one protocol record into an array of texts: the first byte selects a structure kind, and
 * the kind selects the fields that are decoded into slots. GetNameValue empties the slots, lends
 * the BLOB to the conversion steps through blob_ and size_, and drops it again before it returns
 * or throws. The command kinds build on one another, kind 3 running the steps of kind 2 and kind 2
 * those of kind 1. Command data comes from a file per computer, so the perfdata path, computer
 * number and user data offset must be set before the conversion.
 */
#include "loglib/blob/blob_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/blob/env_variable_table.h"

namespace {

constexpr int kEntryCommandName = 0;
constexpr int kEntryCommandId = 1;
constexpr int kEntryProtocol = 2;
constexpr int kEntryValueD = 3;
constexpr int kEntryValueEOrG = 4;
constexpr int kEntryValueC = 5;
constexpr int kEntryValueA = 6;
constexpr int kEntryValueB = 7;
constexpr int kEntryValueH = 8;
constexpr int kEntryEnvName = 9;
constexpr int kEntryEnvValue = 10;
constexpr int kEntryData = 11;
constexpr int kEntryDataLength = 12;

constexpr unsigned char kCodeUserDefined = 0;

constexpr char kUnknownRecordType[] = "CBlobConvert::NVPairsFromBlob() - Unknown record type";

// A new text of the `length` bytes at `bytes` and a zero byte.
std::unique_ptr<char[]> CopyText(const char* bytes, size_t length) {
  std::unique_ptr<char[]> text(new char[length + 1]);
  if (length > 0) std::memcpy(text.get(), bytes, length);
  text[length] = '\0';
  return text;
}

std::unique_ptr<char[]> CopyText(const char* text) { return CopyText(text, std::strlen(text)); }

}  // namespace

CBlobConvert::CBlobConvert() { InitializeArray(); }

CBlobConvert::~CBlobConvert() = default;

char** CBlobConvert::GetNameValue(const char* blob, short size) {
  // Releases the texts of the previous conversion, so pointers a caller kept from it end here,
  // even if this conversion throws.
  InitializeArray();
  blob_ = blob;
  size_ = blob != nullptr && size > 0 ? size : 0;
  try {
    NVPairsFromBlob();
  } catch (...) {
    blob_ = nullptr;
    size_ = 0;
    throw;
  }
  blob_ = nullptr;
  size_ = 0;
  return entries_;
}

int CBlobConvert::GetNumberDefined(const char* blob, short size) {
  char** entries = GetNameValue(blob, size);
  // A kind 1 record whose data cannot be read fills entries 0, 1, 2, 3, 5, 6, 7 and 12; the range
  // stops before 12, so the count is 7.
  return static_cast<int>(std::count_if(entries, entries + kNameValueCounted,
                                        [](const char* e) { return e != nullptr; }));
}

void CBlobConvert::InitializeArray() {
  for (int i = 0; i < kNameValueCount; ++i) SetEntry(i, nullptr);
}

// The move frees the slot's old text, so entries_ must be refreshed in the same step or it would
// point to freed memory. A null text makes the entry absent.
void CBlobConvert::SetEntry(int index, std::unique_ptr<char[]> text) {
  texts_[index] = std::move(text);
  entries_[index] = texts_[index].get();
}

void CBlobConvert::SetPerfdata(const char* path) {
  if (path == nullptr) return;
  // No separator is added: "logs/" gives "logs/perfdata", while "logs" gives "logsperfdata".
  perfdata_ = std::string(path) + "perfdata";
  has_perfdata_ = true;
}

unsigned long CBlobConvert::GetUserDataOffset(const char* blob) const {
  if (blob == nullptr || static_cast<unsigned char>(blob[0]) != kUserRecordCode) return 0;
  // The cast turns a field loaded as negative into its unsigned 32-bit value: -1 becomes
  // 4294967295 and is not widened to 64 one-bits.
  return static_cast<uint32_t>(LoadBlobField(blob, user_str::user_data_offset));
}

unsigned long CBlobConvert::GetUserDataOffset(const char* blob, short size) const {
  if (blob == nullptr || size < 1) return 0;
  if (static_cast<unsigned char>(blob[0]) != kUserRecordCode) return 0;
  if (size < user_str::kFixedSize) return 0;
  return GetUserDataOffset(blob);
}

bool CBlobConvert::GetCommandNameOf(const char* blob, short size, std::string* name) const {
  if (blob == nullptr || size < 1) return false;
  const int code = static_cast<unsigned char>(blob[0]);
  const int kind = get_struct_type(code);
  if (kind != kBlobKindCmdStr1 && kind != kBlobKindCmdStr2 && kind != kBlobKindCmdStr3) {
    return false;
  }
  const BlobLayout* layout = BlobLayoutOfKind(kind);
  const CN_record* row = FindCommandRecord(static_cast<unsigned char>(code));
  // Must stay the same size test as in NVPairsFromBlob, or the two would disagree on whether a
  // short record has a command name.
  if (layout == nullptr || row == nullptr || size < layout->fixed_size) return false;
  name->assign(row->name);
  if (kind != kBlobKindCmdStr2 || code != kCodeUserDefined) return true;
  // As NVPairFromCmdStr2: the name after the command ID's zero byte.
  const int record_length = static_cast<unsigned char>(blob[kBlobLength.offset]);
  // With a length byte of 200 and a size of 120 the tail ends at byte 120; a length byte below the
  // fixed size gives 0. The same result as TailLength, which needs the state of a running
  // conversion.
  const int tail = std::max(
      std::min(record_length, static_cast<int>(size)) - static_cast<int>(cmd_str_2::kFixedSize), 0);
  const char* tail_start = blob + cmd_str_2::kFixedSize;
  const void* zero = std::memchr(tail_start, '\0', static_cast<size_t>(tail));
  if (zero == nullptr) return true;
  const char* at = static_cast<const char*>(zero) + 1;
  const int length = static_cast<int>(tail_start + tail - at);
  const int kept = std::clamp(length, 0, kCommandNameMaxLength);
  // When the zero byte is the last of the tail, kept is 0 and the name becomes empty. strnlen ends
  // the name at a further zero byte, as entry 0 would.
  name->assign(at, strnlen(at, static_cast<size_t>(kept)));
  return true;
}

int CBlobConvert::CommandNameOfCode(unsigned char code, std::string* name) {
  const int kind = get_struct_type(code);
  if (kind != kBlobKindCmdStr1 && kind != kBlobKindCmdStr2 && kind != kBlobKindCmdStr3) return -1;
  const BlobLayout* layout = BlobLayoutOfKind(kind);
  const CN_record* row = FindCommandRecord(code);
  if (layout == nullptr || row == nullptr) return -1;
  // Returns before *name is assigned, so a caller that gets 0 finds its string unchanged.
  if (kind == kBlobKindCmdStr2 && code == kCodeUserDefined) return 0;
  name->assign(row->name);
  // The lower bound of 1 keeps a size distinct from the 0 that sends the caller to the BLOB.
  return std::max(layout->fixed_size, 1);
}

void CBlobConvert::NVPairsFromBlob() {
  if (size_ < 1) return;  // not even a code
  code_ = static_cast<unsigned char>(blob_[0]);
  SetStructTypeForRecordType();
  const BlobLayout* layout = BlobLayoutOfKind(struct_type_);
  // Thrown before the first SetEntry, which is why the array is all absent after an unknown code.
  if (layout == nullptr) throw std::runtime_error(kUnknownRecordType);
  // The fixed part must lie inside the BLOB; a shorter one is damaged.
  if (size_ < layout->fixed_size) return;
  record_length_ = static_cast<unsigned char>(blob_[kBlobLength.offset]);
  switch (struct_type_) {
    case kBlobKindCmdStr1:
      NVPairFromCmdStr1();
      break;
    case kBlobKindCmdStr2:
      NVPairFromCmdStr2();
      break;
    case kBlobKindCmdStr3:
      NVPairFromCmdStr3();
      break;
    case kBlobKindUserStr:
      NVPairFromUserStr();
      break;
    case kBlobKindEnvStr:
      NVPairFromEnvStr();
      break;
    case kBlobKindScriptStr:
      NVPairFromScriptStr();
      break;
  }
}

void CBlobConvert::SetStructTypeForRecordType() { struct_type_ = get_struct_type(code_); }

// For a fixed part of 40, a length byte of 60 and a size of 50, the end is 50 and the tail 10;
// with a length byte of 30 the tail is 0.
int CBlobConvert::TailLength(int fixed_size) const {
  const int end = std::min(record_length_, size_);
  return std::max(end - fixed_size, 0);
}

// Also runs for kinds 2 and 3, so the fields read through cmd_str_1 must lie at the same offsets
// in their layouts. CN_records is indexed by the code itself, so its rows must stay in code order.
void CBlobConvert::NVPairFromCmdStr1() {
  SetEntry(kEntryCommandName, CopyText(CN_records[code_].name));
  SetEntry(kEntryProtocol,
           GetProtocolName(static_cast<int>(LoadBlobField(blob_, cmd_str_1::protocol))));
  SetEntry(kEntryValueC, NumberToString(LoadBlobField(blob_, cmd_str_1::value_c)));
  SetEntry(kEntryValueA, NumberToString(LoadBlobField(blob_, cmd_str_1::value_a)));
  SetEntry(kEntryValueB, NumberToString(LoadBlobField(blob_, cmd_str_1::value_b)));
  SetEntry(kEntryValueD, NumberToString(LoadBlobField(blob_, cmd_str_1::value_d)));
  const long data_offset = LoadBlobField(blob_, cmd_str_1::data_offset);
  const long data_length = LoadBlobField(blob_, cmd_str_1::data_length);
  // Offsets and lengths are counts of bytes; a negative one names no data.
  if (data_offset >= 0 && data_length > 0) {
    // GetEventData gives null when the data cannot be read; the entry is then absent while the
    // others and data_length remain.
    SetEntry(kEntryData, GetEventData(static_cast<unsigned long>(computer_number_),
                                      static_cast<unsigned long>(data_offset),
                                      static_cast<unsigned long>(data_length)));
  }
  SetEntry(kEntryDataLength, NumberToString(data_length));
  // Kinds 2 and 3 have fixed parts of their own, so their command ID is taken by their own steps.
  if (struct_type_ == kBlobKindCmdStr1) {
    GetCommandID(cmd_str_1::kFixedSize, TailLength(cmd_str_1::kFixedSize));
  }
}

void CBlobConvert::NVPairFromCmdStr2() {
  NVPairFromCmdStr1();
  SetEntry(kEntryValueEOrG, NumberToString(LoadBlobField(blob_, cmd_str_2::value_e)));
  // A kind 3 record leaves here because its tail starts after the fixed part of cmd_str_3.
  if (struct_type_ != kBlobKindCmdStr2) return;
  const int tail = TailLength(cmd_str_2::kFixedSize);
  GetCommandID(cmd_str_2::kFixedSize, tail);
  if (code_ == kCodeUserDefined) {
    // The tail is the command ID, a zero byte, then the command's own name.
    // The name starts after the ID's own zero byte, also when the ID is
    // longer than the part kept in entry 1; without a zero byte the record
    // names no command and entry 0 stays the table's name.
    const char* tail_start = blob_ + cmd_str_2::kFixedSize;
    const void* zero = std::memchr(tail_start, '\0', static_cast<size_t>(tail));
    if (zero != nullptr) {
      // For a tail of "ID", a zero byte and "abc" (6 bytes), the zero is at tail index 2, so the
      // name starts at the fixed size + 3 and has 6 - 3 = 3 bytes.
      const int name_offset = static_cast<int>(static_cast<const char*>(zero) - blob_) + 1;
      GetCommandName(name_offset, cmd_str_2::kFixedSize + tail - name_offset);
    }
  }
}

void CBlobConvert::NVPairFromCmdStr3() {
  // Must come first: it puts value_e into the entry that value_g then replaces.
  NVPairFromCmdStr2();
  SetEntry(kEntryValueEOrG, NumberToString(LoadBlobField(blob_, cmd_str_3::value_g)));
  SetEntry(kEntryValueH, NumberToString(LoadBlobField(blob_, cmd_str_3::value_h)));
  GetCommandID(cmd_str_3::kFixedSize, TailLength(cmd_str_3::kFixedSize));
}

void CBlobConvert::NVPairFromEnvStr() {
  const EnvVariable* row =
      FindEnvVariable(static_cast<unsigned char>(LoadBlobField(blob_, env_str::variable)));
  // A variable without a table row still yields a pair, the name "Unknown" with the value field as
  // a number.
  const char* name = row != nullptr ? row->name : "Unknown";
  const int kind = row != nullptr ? row->value_kind : kEnvValueNumber;
  SetEntry(kEntryEnvName, CopyText(name));

  const long value = LoadBlobField(blob_, env_str::value);
  // The blank stays when a text has no tail or a choice is out of range, so the value entry is
  // present beside its name.
  std::unique_ptr<char[]> text = CopyText(" ");
  switch (kind) {
    case kEnvValueNumber:
    case kEnvValueOtherNumber:
      text = NumberToString(value);
      break;
    case kEnvValueText: {
      const int tail = TailLength(env_str::kFixedSize);
      if (tail > 0) text = CopyText(blob_ + env_str::kFixedSize, static_cast<size_t>(tail));
      break;
    }
    case kEnvValueChoice:
      // Choices count from 1: value 1 takes value_names[0], and value_name_count itself is the
      // last valid one. row is not null here, as a missing row was given the number kind.
      if (row->value_names != nullptr && value >= 1 && value <= row->value_name_count) {
        text = CopyText(row->value_names[value - 1]);
      }
      break;
  }
  SetEntry(kEntryEnvValue, std::move(text));
}

void CBlobConvert::GetCommandID(int offset, int length) {
  // One byte more than is ever copied, all zero at first, so an ID of 45 bytes is cut to 40 and
  // still ends in a zero byte.
  char id[kCommandIdMaxLength + 1] = {};
  if (length > 0) {
    std::memcpy(id, blob_ + offset, static_cast<size_t>(std::min(length, kCommandIdMaxLength)));
  }
  SetEntry(kEntryCommandId, CopyText(id));
}

void CBlobConvert::GetCommandName(int offset, int length) {
  const int kept = std::clamp(length, 0, kCommandNameMaxLength);
  // The first copy bounds the bytes and adds a zero byte, since the BLOB need not have one; the
  // second measures that text and so ends at the first zero byte.
  std::unique_ptr<char[]> name = CopyText(blob_ + offset, static_cast<size_t>(kept));
  SetEntry(kEntryCommandName, CopyText(name.get()));
}

std::unique_ptr<char[]> CBlobConvert::NumberToString(long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a zero byte.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return CopyText(text);
}

std::unique_ptr<char[]> CBlobConvert::GetProtocolName(int number) {
  return CopyText(ProtocolName(number));
}

std::unique_ptr<char[]> CBlobConvert::GetEventData(unsigned long computer, unsigned long offset,
                                                   unsigned long length) {
  if (length == 0) return nullptr;
  if (!data_file_.IsOpenFor(computer)) {
    // Closed before the path is checked, so a failure below leaves no other computer's file open
    // and the next call tries again.
    data_file_.Close();
    if (!has_perfdata_) return nullptr;
    char name[kDataFileNameCapacity];
    if (!BlobDataFile::FormName(perfdata_.c_str(), computer, name, sizeof name)) return nullptr;
    if (!data_file_.Open(name, computer)) return nullptr;
  }
  // Computed in 64 bits: offset + user data offset cannot wrap.
  const uint64_t position = static_cast<uint64_t>(offset) + user_data_offset_;
  return data_file_.Read(position, length);
}
