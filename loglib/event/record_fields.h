// RecordFields: the values of one event record that counting events takes,
// read straight from the record's bytes (layout: log_event_record.h) by
// CLogEventStorageRead::ReadFields, without an event object: type, category,
// the stored instants, result, failure reason, and where the description,
// the specific-property pairs and the BLOB lie inside the record.
//
// ReadFields accepts a record exactly when a read of it would
// (CLogEventStorageRead::ReadFromArchive's checks, in the same code), so
// every text and pair below lies inside the record.
#ifndef FIXLOG_LOGLIB_EVENT_RECORD_FIELDS_H_
#define FIXLOG_LOGLIB_EVENT_RECORD_FIELDS_H_

namespace event_record {

struct RecordFields {
  const char* record = nullptr;  // the record's first byte
  long size = 0;                 // EventSize
  short category = 0, type = 0;
  long start_time = 0, end_time = 0;  // seconds since the epoch, as stored
  long record_index = 0;
  short result = 0, failure_reason = 0;
  const char* description = nullptr;  // FailureDescriptionSize bytes, not terminated
  int description_length = 0;
  short property_count = 0;
  long first_pair_at = 0;      // record offset of the first pair's NameSize
  const char* blob = nullptr;  // BLOBSize bytes (host order as written)
  int blob_size = 0;
};

}  // namespace event_record

#endif  // FIXLOG_LOGLIB_EVENT_RECORD_FIELDS_H_
