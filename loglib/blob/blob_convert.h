// CBlobConvert: turns the protocol record in an event's BLOB (blob_records.h)
// into the name/value array, 13 texts; entry i is the value of the reserved
// BLOB property "_QEL68" + i. Absent entries are null.
//
//   entry  content                                   present for kinds
//   0      command name (code 0: the record's own)   1, 2, 3
//   1      command ID, at most 40 characters         1, 2, 3
//   2      protocol name of byte 3 ("" above 9)      1, 2, 3
//   3      value_d                                   1, 2, 3
//   4      value_e (kind 2), value_g (kind 3)        2, 3
//   5      value_c (unsigned 16 bits)                1, 2, 3
//   6      value_a                                   1, 2, 3
//   7      value_b (unsigned 16 bits)                1, 2, 3
//   8      value_h                                   3
//   9      environment variable name                 5
//   10     environment variable value                5
//   11     the command's data from the data file     1, 2, 3, when data_length is
//                                                    not 0 and the data can be read
//   12     data_length                               1, 2, 3
//
// Numbers are decimal text. User (4) and script (6) records give no entry.
//
// Damaged BLOBs never make the conversion read outside the `size` bytes it
// is given:
//   - size below 1 (or a null BLOB): no entry;
//   - a code without structure kind (1..19, 135..255): the runtime error
//     "CBlobConvert::NVPairsFromBlob() - Unknown record type", no entry;
//   - size below the fixed part of the code's kind: no entry;
//   - the tail runs from the end of the fixed part to the record's end, which
//     is the length byte (an unsigned byte, so records of 128..255 bytes keep
//     their tails) but at most `size`; a length below the fixed part gives an
//     empty tail.
//
// The data file of a computer is "<perfdata>\dNN" and stays open while the
// computer number does not change.
//
// Not for concurrent use; one converter serves one caller at a time.
#ifndef FIXLOG_LOGLIB_BLOB_BLOB_CONVERT_H_
#define FIXLOG_LOGLIB_BLOB_BLOB_CONVERT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "loglib/blob/blob_data_file.h"

constexpr int kNameValueCount = 13;
// Entries counted by GetNumberDefined: 0..11 (entry 12 never counts).
constexpr int kNameValueCounted = 12;
constexpr int kCommandIdMaxLength = 40;
constexpr int kCommandNameMaxLength = 255;

class CBlobConvert {
 public:
  CBlobConvert();
  CBlobConvert(const CBlobConvert&) = delete;
  CBlobConvert& operator=(const CBlobConvert&) = delete;
  // Closes the data file if one is open.
  virtual ~CBlobConvert();

  // Converts the record at `blob` (`size` bytes readable) and returns the
  // array of kNameValueCount entries, owned by the converter and valid until
  // the next conversion or the converter's end. Throws std::runtime_error for
  // a code without structure kind; the array is then all absent.
  char** GetNameValue(const char* blob, short size);
  // The text entry 0 (the command name) of GetNameValue holds for the same
  // record, made without the other entries: false when that entry would be
  // absent, also where GetNameValue throws. The text is valid until the
  // next call.
  bool GetCommandNameOf(const char* blob, short size, std::string* name) const;
  // GetCommandNameOf for every BLOB whose first byte is `code`, where it
  // depends on the code alone: the smallest BLOB size from which it answers
  // true (always at least 1), *name getting the name it gives then; -1 when
  // it answers false for any size (the code is no command); 0 when the name
  // is read from the BLOB's own bytes (a user-defined command): ask it.
  static int CommandNameOfCode(unsigned char code, std::string* name);
  // GetNameValue, then the number of entries 0..11 present.
  int GetNumberDefined(const char* blob, short size);

  // Releases every entry; all are absent afterwards.
  void InitializeArray();

  // `length` bytes of `computer`'s data file at `offset` + the user data
  // offset, followed by a zero byte; null when length is 0, without perfdata
  // path, when the file cannot be opened, or when it does not hold all the
  // bytes asked for (or they cannot be allocated). The file stays open for
  // the next call for the same computer; another computer's file is closed.
  std::unique_ptr<char[]> GetEventData(unsigned long computer, unsigned long offset,
                                       unsigned long length);

  // Perfdata path = path followed directly by "perfdata"; a null path is ignored.
  void SetPerfdata(const char* path);
  void SetComputerNumber(int number) { computer_number_ = number; }
  // Start of the current user's data in the data file (low 32 bits kept).
  void SetUserDataOffset(unsigned long offset) {
    user_data_offset_ = static_cast<uint32_t>(offset);
  }

  // 0 for a null BLOB or a code other than 43 (user_start); otherwise the
  // record's user_data_offset (bytes 24..27, host order, as a 32-bit unsigned
  // value). The BLOB must hold the user record's fixed part when its code is
  // 43; the second form checks that against `size` and gives 0 otherwise.
  unsigned long GetUserDataOffset(const char* blob) const;
  unsigned long GetUserDataOffset(const char* blob, short size) const;

 private:
  // Steps of one conversion, on blob_ / size_.
  void NVPairsFromBlob();
  void SetStructTypeForRecordType();
  void NVPairFromCmdStr1();
  void NVPairFromCmdStr2();
  void NVPairFromCmdStr3();
  void NVPairFromUserStr() {}
  void NVPairFromEnvStr();
  void NVPairFromScriptStr() {}
  // Tail bytes after a fixed part of `fixed_size` bytes: up to the record's
  // end, never past size_; 0 when the record ends inside the fixed part.
  int TailLength(int fixed_size) const;
  // Entry 1 = the text at blob_ + offset, at most `length` and at most 40
  // characters, ending at the first zero byte; "" for a length of 0 or less.
  void GetCommandID(int offset, int length);
  // Entry 0 = the `length` (at most 255) bytes at blob_ + offset, as a text.
  void GetCommandName(int offset, int length);

  void SetEntry(int index, std::unique_ptr<char[]> text);
  static std::unique_ptr<char[]> NumberToString(long value);
  static std::unique_ptr<char[]> GetProtocolName(int number);

  uint32_t user_data_offset_ = 0;
  bool has_perfdata_ = false;
  std::string perfdata_;
  int struct_type_ = 0;
  int record_length_ = 0;  // byte 1, unsigned
  unsigned char code_ = 0;
  const char* blob_ = nullptr;  // the record being converted, not owned; null between conversions
  int size_ = 0;                // readable bytes at blob_
  std::unique_ptr<char[]> texts_[kNameValueCount];
  char* entries_[kNameValueCount] = {};  // texts_[i].get(), the array handed out
  int computer_number_ = 0;
  BlobDataFile data_file_;
};

#endif  // FIXLOG_LOGLIB_BLOB_BLOB_CONVERT_H_
