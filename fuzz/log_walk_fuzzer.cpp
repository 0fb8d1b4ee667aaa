// Fuzz target: any file read as a log, in the three read modes, through
// CLogFile and CLogEvent.
//
// Each input is written to a file and walked
//   - in mode 0 (stream), which also collects the offsets of every log start
//     record it meets (an agent log is user logs back to back);
//   - in mode 1 (mapped, changed in place), converting every event record and
//     then the log start record to the other byte order;
//   - in mode 2 (mapped) from the file's start and, as the multi-file log
//     reads an agent log, from each log start record mode 0 found; then from
//     logical starts that name no record (one picked by the input's bytes,
//     the last byte, the end of the file).
// Every getter of every event is called, with output buffers of exactly the
// lengths handed over; the BLOB view runs through a CBlobConvert whose
// perfdata path holds data files, so command data is fetched too: a small
// fixed one (computer 0) in the stream walk, the input's own bytes
// (computer 2) in the mode 1 walk, none at all (computer 1) in mode 2.
//
// Beyond the sanitizers, the walk holds the library to:
//   - a record read in a mapped mode, and its BLOB, lie inside the mapping;
//   - GetLogEventByID with an event's own identifier reads that record again
//     and puts the reading position back; with identifiers that are not the
//     event's own (another name, offsets next to it, past the end, out of
//     range, malformed, too long) it reads the record at the offset named,
//     inside the mapping, or refuses;
//   - GetVTDataOffset at any offset (every record, offsets the input picks,
//     the end, past it, negative) reads inside the file or refuses;
//   - the stream reader and the in-place reader see the same events, the
//     in-place one stopping where the mapped modes stop;
//   - a stored text copied into a buffer is terminated inside it;
//   - ByteSwapEvent changes no byte outside the record it converts;
//   - after Close, an event read in place answers 192 and touches nothing;
//   - the only exception is the converter's documented runtime error.
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"

namespace {

using fuzzing::ExactBuffer;
using fuzzing::FuzzScratch;

constexpr char kUnknownRecordType[] = "CBlobConvert::NVPairsFromBlob() - Unknown record type";
// Records are at least 26 bytes long, so a walk ends by itself; this bound
// only keeps one input's time in check.
constexpr int kMaxEvents = 4096;
// Logical starts tried in mode 2 beyond the file's own start.
constexpr std::size_t kMaxLogicalStarts = 4;
// Events whose conversion is compared against a snapshot of the whole mapping.
constexpr int kSnapshotEvents = 32;
constexpr long kSnapshotMaxFileSize = 1 << 16;
// Events whose reading by other identifiers is tried, and whose offsets
// GetVTDataOffset is asked at.
constexpr int kOtherIdEvents = 16;
constexpr std::size_t kVTDataOffsetEvents = 8;
// Data files of the BLOB view: the fixed one, none, the input's bytes.
constexpr int kFixedDataComputer = 0;
constexpr int kAbsentDataComputer = 1;
constexpr int kInputDataComputer = 2;

// The mapping of a log file opened in a mapped mode: [base, base + size).
struct Mapping {
  const char* base = nullptr;
  long size = 0;
  bool Contains(const char* p, long n) const {
    const auto b = reinterpret_cast<std::uintptr_t>(base);
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return base != nullptr && n >= 0 && a >= b && a - b <= static_cast<std::uintptr_t>(size) &&
           static_cast<std::uintptr_t>(n) <= static_cast<std::uintptr_t>(size) - (a - b);
  }
};

bool IsMappedMode(QEL_LOG_FILE_MODE mode) {
  return mode == QEL_LOG_FILE_UPDATE_MAPPED || mode == QEL_LOG_FILE_READ_MAPPED;
}

// The converter's view of the BLOB: the count and every slot (one
// conversion each), with roomy buffers, buffers too small for the texts, or
// none, in turn.
void ExerciseBlobView(CLogEvent& event) {
  try {
    short count = 0;
    event.GetBLOBEventSpecificPropertyCount(&count);
    for (int index = -1; index <= 13; ++index) {
      static constexpr int kNameLengths[] = {16, 2, 0};
      static constexpr int kValueLengths[] = {256, 1, 0};
      const int variant = (index + 1) % 3;
      ExactBuffer name(kNameLengths[variant]), value(kValueLengths[variant]);
      event.GetBLOBEventSpecificPropertyAt(index, name.data(), name.length(), value.data(),
                                           value.length());
    }
  } catch (const std::runtime_error& error) {
    FUZZ_CHECK(std::strcmp(error.what(), kUnknownRecordType) == 0);
  }
}

// Every getter of the event. Results are not compared with anything: the
// point is that none of them reads or writes outside what it may.
void ExerciseEvent(CLogEvent& event) {
  CLogDateTime date_time;
  event.GetStartDateTime(&date_time);
  event.GetEndDateTime(&date_time);
  QEL_LOG_EVENT_CATEGORY category{};
  QEL_LOG_EVENT_TYPE type{};
  QEL_LOG_EVENT_RESULT result{};
  QEL_LOG_EVENT_FAILURE_REASON reason{};
  event.GetEventCategory(&category);
  event.GetEventType(&type);
  event.GetResult(&result);
  event.GetFailureReason(&reason);
  long value = 0;
  event.GetRecordIndex(&value);
  event.GetConfigEventPosition(&value);
  event.GetEventSize(&value);
  event.GetRecordBeginLocationInArchive(&value);
  event.IsEventInMemory();

  {
    // Also when the size cannot be had (a record changed since its read).
    ExactBuffer buffer(16);
    event.GetFailureDescription(buffer.data(), buffer.length());
  }
  short description_size = 0;
  if (event.GetFailureDescriptionSize(&description_size) == QEL_OK) {
    FUZZ_CHECK(description_size >= 0);
    const int n = description_size;
    for (int length : {0, 1, n, n + 1, 300}) {
      ExactBuffer buffer(length);
      const int rc = event.GetFailureDescription(buffer.data(), length);
      if (rc == QEL_OK && length > 0) FUZZ_CHECK(buffer.IsTerminated());
    }
  }

  short count = 0;
  if (event.GetEventSpecificPropertyCount(&count) == QEL_OK) {
    const int last = count < 64 ? count : 64;
    for (int index = -1; index <= last; ++index) {
      ExactBuffer name(256), text(256);
      const int rc = event.GetEventSpecificPropertyAt(index, name.data(), 256, text.data(), 256);
      if (rc != QEL_OK) continue;
      FUZZ_CHECK(name.IsTerminated() && text.IsTerminated());
      ExactBuffer found(256), tiny(1), none(0);
      event.GetEventSpecificPropertyValue(name.data(), found.data(), found.length());
      event.GetEventSpecificPropertyValue(name.data(), tiny.data(), tiny.length());
      event.GetEventSpecificPropertyValue(name.data(), none.data(), 0);
      ExactBuffer short_name(3), short_value(2);
      event.GetEventSpecificPropertyAt(index, short_name.data(), 3, short_value.data(), 2);
    }
    if (count >= 0) {
      ExactBuffer name(8), text(8);
      FUZZ_CHECK(event.GetEventSpecificPropertyAt(count, name.data(), 8, text.data(), 8) ==
                 QEL_ERR_INDEX_OUT_OF_RANGE);
    }
  }
  {
    ExactBuffer vp(256);
    event.GetEventSpecificPropertyValue("_QEL37", vp.data(), vp.length());
    event.GetEventSpecificPropertyValue(nullptr, vp.data(), vp.length());
    vp.data()[vp.length() - 1] = '\0';
    ExactBuffer text(64);
    event.GetVPTypeText(std::atol(vp.data()), text.data(), text.length());
  }

  short blob_size = 0;
  if (event.GetBLOBSize(&blob_size) == QEL_OK) {
    FUZZ_CHECK(blob_size >= 0);
    ExactBuffer whole(blob_size);
    FUZZ_CHECK(event.GetBLOBData(whole.data(), blob_size) == QEL_OK);
    if (blob_size < 32767) {
      ExactBuffer more(blob_size + 1);
      event.GetBLOBData(more.data(), static_cast<short>(blob_size + 1));
    }
    char* start = nullptr;
    event.GetBLOBStartPointer(&start);
  }
  ExerciseBlobView(event);

  ExactBuffer text(64);
  event.GetEventCategoryText(text.data(), text.length());
  event.GetEventTypeText(text.data(), text.length());
  event.GetResultText(text.data(), text.length());
  event.GetFailureReasonText(text.data(), text.length());
  ExactBuffer id(300);
  event.GetUniqueID(id.data(), id.length());
  FUZZ_CHECK(id.IsTerminated());
}

// A record read in place, and its BLOB, lie inside the mapping.
void CheckInsideMapping(CLogEvent& event, const Mapping& mapping) {
  long begin = 0;
  long size = 0;
  if (event.GetRecordBeginLocationInArchive(&begin) != QEL_OK ||
      event.GetEventSize(&size) != QEL_OK) {
    return;
  }
  const char* record = reinterpret_cast<const char*>(begin);
  FUZZ_CHECK(mapping.Contains(record, size));
  short blob_size = 0;
  char* blob = nullptr;
  if (event.GetBLOBSize(&blob_size) == QEL_OK && event.GetBLOBStartPointer(&blob) == QEL_OK) {
    FUZZ_CHECK(blob >= record && blob_size >= 0 && blob + blob_size <= record + size);
  }
}

// The event named by the event's own identifier is the same record, and the
// reading position is where it was.
void CheckReadById(CLogFile& log, CLogEvent& event) {
  ExactBuffer id(300);
  event.GetUniqueID(id.data(), id.length());
  long position_before = 0;
  log.GetCurrentPosition(&position_before);
  CLogEvent again;
  FUZZ_CHECK(log.GetLogEventByID(id.data(), &again) == QEL_OK);
  long position_after = 0;
  log.GetCurrentPosition(&position_after);
  FUZZ_CHECK(position_after == position_before);
  long begin = 0, begin_again = 0, size = 0, size_again = 0;
  event.GetRecordBeginLocationInArchive(&begin);
  again.GetRecordBeginLocationInArchive(&begin_again);
  event.GetEventSize(&size);
  again.GetEventSize(&size_again);
  FUZZ_CHECK(begin == begin_again && size == size_again);
}

// Identifiers that are not the event's own: another name, offsets next to
// the record's, at and past the end of the file, out of range, malformed,
// too long, and one the input picks. A read that succeeds gives the record
// at the offset named, inside the mapping; any other answer is a refusal.
void CheckReadByOtherIds(CLogFile& log, const Mapping& mapping, bool mapped, long physical_offset,
                         long file_size, long picked) {
  const std::string own = std::to_string(physical_offset);
  const std::vector<std::pair<std::string, long>> ids = {
      {"other-" + own, physical_offset},
      {"u001-" + std::to_string(physical_offset + 1), physical_offset + 1},
      {"u001-" + std::to_string(physical_offset - 1), physical_offset - 1},
      {"u001-" + std::to_string(file_size - 1), file_size - 1},
      {"u001-" + std::to_string(file_size), file_size},
      {"u001-" + std::to_string(file_size + 1), file_size + 1},
      {"u001-" + std::to_string(picked), picked},
      {"u001-2147483647", -1},
      {"u001-2147483648", -1},
      {"u001--5", -1},
      {"u001-", -1},
      {"-", -1},
      {"", -1},
      {"u001-12x", -1},
      {"a-b-" + own + "-", physical_offset},
      {std::string(static_cast<std::size_t>(kLogEventIdMaxLength) - own.size() - 1, 'n') + "-" +
           own,
       physical_offset},
      {std::string(static_cast<std::size_t>(kLogEventIdMaxLength) + 1, '7'), -1},
  };
  for (const auto& [id, named] : ids) {
    CLogEvent other;
    if (log.GetLogEventByID(id.c_str(), &other) != QEL_OK) continue;
    long begin = 0;
    FUZZ_CHECK(other.GetRecordBeginLocationInArchive(&begin) == QEL_OK);
    if (mapped) {
      CheckInsideMapping(other, mapping);
      if (named >= 0) {
        FUZZ_CHECK(reinterpret_cast<const char*>(begin) - mapping.base == named);
      }
    } else if (named >= 0) {
      FUZZ_CHECK(begin == named);
    }
  }
  // The walk goes on from the event's record, wherever the position is.
}

// GetVTDataOffset at offsets that need not start a user log.
void CheckVTDataOffsets(CLogFile& log, const std::vector<long>& offsets, long file_size) {
  std::vector<long> all = offsets;
  all.insert(all.end(), {-1, 0, 1, file_size - 1, file_size, file_size + 1, 0x7fffffffL});
  for (long offset : all) {
    long value = -12345;
    const int rc = log.GetVTDataOffset(offset, &value);
    if (offset < 0) FUZZ_CHECK(rc != QEL_OK);
  }
}

// What a walk saw of one event, taken before any conversion: where its
// record lies (offset from the file's physical start), its size and values,
// and a hash of its texts and BLOB.
struct EventDigest {
  long offset = 0;
  long size = 0;
  int type = 0;
  int description_size = 0;
  int property_count = 0;
  int blob_size = 0;
  uint64_t hash = 0;
  bool operator==(const EventDigest& o) const {
    return offset == o.offset && size == o.size && type == o.type &&
           description_size == o.description_size && property_count == o.property_count &&
           blob_size == o.blob_size && hash == o.hash;
  }
};

void Mix(uint64_t* hash, const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    *hash = (*hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  }
}

EventDigest Digest(CLogEvent& event, long physical_offset) {
  EventDigest d;
  d.offset = physical_offset;
  event.GetEventSize(&d.size);
  QEL_LOG_EVENT_TYPE type{};
  if (event.GetEventType(&type) == QEL_OK) d.type = type;
  d.hash = 14695981039346656037ull;
  short n = 0;
  if (event.GetFailureDescriptionSize(&n) == QEL_OK) {
    d.description_size = n;
    ExactBuffer text(n + 1);
    event.GetFailureDescription(text.data(), text.length());
    Mix(&d.hash, text.data(), std::strlen(text.data()));
  }
  short count = 0;
  if (event.GetEventSpecificPropertyCount(&count) == QEL_OK) {
    d.property_count = count;
    for (int i = 0; i < count && i < 64; ++i) {
      ExactBuffer name(256), value(256);
      if (event.GetEventSpecificPropertyAt(i, name.data(), 256, value.data(), 256) != QEL_OK) break;
      Mix(&d.hash, name.data(), std::strlen(name.data()) + 1);
      Mix(&d.hash, value.data(), std::strlen(value.data()) + 1);
    }
  }
  short blob_size = 0;
  if (event.GetBLOBSize(&blob_size) == QEL_OK) {
    d.blob_size = blob_size;
    ExactBuffer blob(blob_size);
    if (event.GetBLOBData(blob.data(), blob_size) == QEL_OK) {
      Mix(&d.hash, blob.data(), static_cast<std::size_t>(blob_size));
    }
  }
  return d;
}

// Mode 1: converts the event's record where it lies, as the merge tool does,
// and asks the event (and a fresh read of the converted bytes) again.
void ConvertEvent(CLogFile& log, CLogEvent& event, const Mapping& mapping, bool snapshot) {
  // CopyLogEvent puts the reading position back on the event's record,
  // which is the record ByteSwapEvent converts.
  CLogEvent copy;
  FUZZ_CHECK(log.CopyLogEvent(&event, &copy) == QEL_OK);
  long begin = 0;
  long size = 0;
  event.GetRecordBeginLocationInArchive(&begin);
  event.GetEventSize(&size);
  std::string before;
  if (snapshot) before.assign(mapping.base, static_cast<std::size_t>(mapping.size));
  log.ByteSwapEvent(false);
  if (snapshot) {
    const long at = static_cast<long>(reinterpret_cast<const char*>(begin) - mapping.base);
    FUZZ_CHECK(std::memcmp(before.data(), mapping.base, static_cast<std::size_t>(at)) == 0);
    FUZZ_CHECK(std::memcmp(before.data() + at + size, mapping.base + at + size,
                           static_cast<std::size_t>(mapping.size - at - size)) == 0);
  }
  ExerciseEvent(event);
  CLogEvent converted;
  if (log.CopyLogEvent(&event, &converted) == QEL_OK) ExerciseEvent(converted);
}

// Walks the log and returns the digests of the events read, in order.
// `computer` selects the data file the BLOB view fetches from (see above);
// `picked` is an offset the input picks for the identifier and data offset
// probes.
std::vector<EventDigest> WalkLog(const std::string& path, QEL_LOG_FILE_MODE mode,
                                 long logical_start, int computer, long picked) {
  std::vector<EventDigest> digests;
  CBlobConvert converter;
  CLogFile log;
  log.SetBLOBConvert(&converter);
  log.SetLogFilePath(FuzzScratch::Get().dir().c_str());
  log.SetComputerNumber(computer);
  const int open_rc = logical_start > 0 ? log.Open(path.c_str(), mode, logical_start)
                                        : log.Open(path.c_str(), mode);
  if (open_rc != QEL_OK) return digests;

  Mapping mapping;
  long file_size = 0;
  log.GetLogFileSize(&file_size);
  char last = 0;
  log.GetLastCharOfFile(&last);
  if (IsMappedMode(mode)) {
    char* start = nullptr;
    long start_offset = 0;
    FUZZ_CHECK(log.GetStartLogFilePtr(&start) == QEL_OK);
    FUZZ_CHECK(log.GetFileStartOffset(&start_offset) == QEL_OK);
    mapping.base = start - start_offset;
    mapping.size = file_size;
  }

  {
    CLogEvent start_event;
    if (log.GetStartEvent(&start_event) == QEL_OK) {
      if (IsMappedMode(mode)) CheckInsideMapping(start_event, mapping);
      ExerciseEvent(start_event);
    }
    long user_data_offset = 0;
    if (log.GetVTDataOffset(0, &user_data_offset) == QEL_OK) {
      log.SetVTBLOBConvertOffset(user_data_offset);
    }
  }

  auto current = std::make_unique<CLogEvent>();
  int rc = log.GetFirstLogEvent(current.get());
  for (int n = 0; rc == QEL_OK && n < kMaxEvents; ++n) {
    CLogEvent& event = *current;
    long begin = 0;
    event.GetRecordBeginLocationInArchive(&begin);
    const long physical =
        IsMappedMode(mode) ? static_cast<long>(reinterpret_cast<const char*>(begin) - mapping.base)
                           : begin;
    digests.push_back(Digest(event, physical));
    if (IsMappedMode(mode)) CheckInsideMapping(event, mapping);
    ExerciseEvent(event);
    CheckReadById(log, event);
    if (n < kOtherIdEvents) {
      CheckReadByOtherIds(log, mapping, IsMappedMode(mode), physical, file_size, picked);
    }
    CLogEvent config;
    if (log.GetConfigLogEvent(&event, &config) == QEL_OK) {
      if (IsMappedMode(mode)) CheckInsideMapping(config, mapping);
      ExerciseEvent(config);
    }
    if (mode == QEL_LOG_FILE_UPDATE_MAPPED) {
      ConvertEvent(log, event, mapping, n < kSnapshotEvents && file_size <= kSnapshotMaxFileSize);
    }
    // Both ways of asking for the next event: into the same object, and
    // into a new one.
    if (n % 2 == 0) {
      rc = log.GetNextLogEvent(current.get(), current.get());
    } else {
      auto next = std::make_unique<CLogEvent>();
      rc = log.GetNextLogEvent(current.get(), next.get());
      if (rc == QEL_OK) current = std::move(next);
    }
  }

  {
    std::vector<long> offsets = {picked};
    for (std::size_t i = 0; i < digests.size() && i < kVTDataOffsetEvents; ++i) {
      offsets.push_back(digests[i].offset);
      offsets.push_back(digests[i].offset + 1);
    }
    CheckVTDataOffsets(log, offsets, file_size);
  }
  if (mode == QEL_LOG_FILE_UPDATE_MAPPED) {
    if (log.ByteSwapEvent(true) == QEL_OK) {
      CLogEvent start_event;
      if (log.GetStartEvent(&start_event) == QEL_OK) ExerciseEvent(start_event);
    }
  }
  log.Close();
  // The mapping is gone: an event read in place must not touch its bytes.
  if (IsMappedMode(mode)) {
    QEL_LOG_EVENT_TYPE type{};
    const int after_close = current->GetEventType(&type);
    FUZZ_CHECK(after_close == QEL_ERR_NO_CURRENT_EVENT || after_close == QEL_ERR_EVENT_NOT_SET);
    ExerciseEvent(*current);
  }
  return digests;
}

// The readers agree: an event sequence read in place (`mapped`) is the
// stream's sequence (`stream`) from entry `from` on, cut short where the
// mapped modes stop (another log start record, an event of type 0).
void CheckSameEvents(const std::vector<EventDigest>& stream, std::size_t from,
                     const std::vector<EventDigest>& mapped) {
  FUZZ_CHECK(from <= stream.size() && mapped.size() <= stream.size() - from);
  for (std::size_t i = 0; i < mapped.size(); ++i) FUZZ_CHECK(mapped[i] == stream[from + i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzScratch::Get().InstallEventCatalog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = FuzzScratch::Get();
  const std::string path = scratch.WriteFile("u001", data, size);
  // The input is also the data file of computer 2: data of any content.
  const std::string data_file = scratch.WriteFile("perfdata\\d02", data, size);
  const long picked =
      size >= 2 ? static_cast<long>((data[0] * 256u + data[size - 2]) % (size + 8)) : 0;
  const std::vector<EventDigest> stream =
      WalkLog(path, QEL_LOG_FILE_READ_STREAM, 0, kFixedDataComputer, picked);
  const bool complete = stream.size() < static_cast<std::size_t>(kMaxEvents);
  const std::vector<EventDigest> updated =
      WalkLog(path, QEL_LOG_FILE_UPDATE_MAPPED, 0, kInputDataComputer, picked);
  const std::vector<EventDigest> mapped =
      WalkLog(path, QEL_LOG_FILE_READ_MAPPED, 0, kAbsentDataComputer, picked);
  if (complete) {
    CheckSameEvents(stream, 0, updated);
    CheckSameEvents(stream, 0, mapped);
  }
  // Each user log of an agent log, from its log start record, as the
  // multi-file log reads it.
  std::size_t starts = 0;
  for (std::size_t i = 0; i < stream.size() && starts < kMaxLogicalStarts; ++i) {
    if (stream[i].type != QEL_TYPE_LOG_START || stream[i].offset <= 0) continue;
    ++starts;
    const std::vector<EventDigest> user =
        WalkLog(path, QEL_LOG_FILE_READ_MAPPED, stream[i].offset, kInputDataComputer, picked);
    if (complete) CheckSameEvents(stream, i + 1, user);
  }
  // Logical starts that name no log start record: inside some record, on
  // the last byte, at the end of the file.
  if (size > 1) {
    const long any = static_cast<long>((data[size - 1] * 257u + data[size / 2]) % size);
    for (long offset : {any, static_cast<long>(size) - 1, static_cast<long>(size)}) {
      if (offset > 0) WalkLog(path, QEL_LOG_FILE_READ_MAPPED, offset, kFixedDataComputer, picked);
    }
  }
  // The input file itself is never changed by reading it.
  std::string after;
  FUZZ_CHECK(FuzzScratch::ReadFile(path, &after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  FuzzScratch::Remove(path);
  FuzzScratch::Remove(data_file);
  return 0;
}
