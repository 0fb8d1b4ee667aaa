// LightRecord: what the merge's walk takes from one record of a mapped user
// log, found straight from the record's bytes.
//
// TakeLightRecord takes a record exactly when the library's mapped read
// takes it (CLogEventStorageRead::ReadMapped): its EventSize is at least the
// fixed part and within the bytes left in the file, its four section offsets
// are not negative and their fixed fields fit, and the failure description,
// the BLOB and every property pair fit, each text by its stored length. The
// checks are those of the library's own record check, in the same order;
// a record they refuse is left to the library, which reports it.
#ifndef FIXLOG_TOOL_LIGHT_RECORD_H_
#define FIXLOG_TOOL_LIGHT_RECORD_H_

struct LightRecord {
  long size = 0;         // EventSize
  int type = 0;          // EventType
  char* blob = nullptr;  // the BLOB's first byte (inside the record)
  int blob_size = 0;     // the BLOB's stored size
};

// The record at `bytes`, with `available` bytes from there to the end of the
// file, decoded little-endian when `little` is true, else big-endian. False
// when the library's read would refuse it; *record is then unchanged.
bool TakeLightRecord(char* bytes, long available, bool little, LightRecord* record);

#endif  // FIXLOG_TOOL_LIGHT_RECORD_H_
