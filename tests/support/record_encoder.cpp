/*
 * Turns event fields set through chained calls into record bytes, and joins such records into
 * whole logs. Layout works out where each section falls from the lengths of the stored texts;
 * Build writes the sections in that order and puts an override, where one was set, in place of the
 * computed size or offset. LogBuilder keeps its records as builders until its own Build, so one
 * byte order applies to them all, while raw pieces go in unchanged.
 */
#include "tests/support/record_encoder.h"

#include "loglib/util/coding.h"

namespace testsupport {

namespace {

// Appends shorts and longs in the chosen byte order.
class Bytes {
 public:
  explicit Bytes(ByteOrder order) : order_(order) {}

  // Adds two bytes whatever the value, so a wrong size or offset never shifts the fields after it.
  void Short(long value) {
    char field[2];
    coding::EncodeShort(field, value);
    if (order_ == ByteOrder::kLittle) coding::ReverseInPlace16(field);
    out_.append(field, 2);
  }
  void Long(long value) {
    char field[4];
    coding::EncodeLong(field, value);
    if (order_ == ByteOrder::kLittle) coding::ReverseInPlace32(field);
    out_.append(field, 4);
  }
  void Text(const std::string& text) { out_ += text; }

  std::string& str() { return out_; }

 private:
  ByteOrder order_;
  std::string out_;
};

}  // namespace

RecordBuilder& RecordBuilder::Links(long parent, long prev_sibling, long last_child) {
  parent_ = parent;
  prev_sibling_ = prev_sibling;
  last_child_ = last_child;
  return *this;
}
RecordBuilder& RecordBuilder::ConfigEventPosition(long position) {
  config_ = position;
  return *this;
}
RecordBuilder& RecordBuilder::StartTime(long time) {
  start_time_ = time;
  return *this;
}
RecordBuilder& RecordBuilder::Category(long category) {
  category_ = category;
  return *this;
}
RecordBuilder& RecordBuilder::Type(long type) {
  type_ = type;
  return *this;
}
RecordBuilder& RecordBuilder::RecordIndex(long index) {
  record_index_ = index;
  return *this;
}
RecordBuilder& RecordBuilder::EndTime(long time) {
  end_time_ = time;
  return *this;
}
RecordBuilder& RecordBuilder::Result(long result) {
  result_ = result;
  return *this;
}
RecordBuilder& RecordBuilder::FailureReason(long reason) {
  failure_reason_ = reason;
  return *this;
}
RecordBuilder& RecordBuilder::Description(std::string text) {
  description_ = std::move(text);
  return *this;
}
RecordBuilder& RecordBuilder::AddProperty(std::string name, std::string value) {
  properties_.emplace_back(std::move(name), std::move(value));
  return *this;
}
RecordBuilder& RecordBuilder::Blob(std::string bytes) {
  blob_ = std::move(bytes);
  return *this;
}

RecordBuilder& RecordBuilder::OverrideEventSize(long value) {
  event_size_ = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverrideHeaderOffset(long value) {
  header_offset_ = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverrideResultOffset(long value) {
  result_offset_ = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverridePropertyOffset(long value) {
  property_offset_ = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverrideBlobOffset(long value) {
  blob_offset_ = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverrideDescriptionSize(long value) {
  description_size_ = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverridePropertyCount(long value) {
  property_count_ = value;
  return *this;
}
// The pair index counts from 0 in the order of AddProperty. An index without a pair is stored but
// has no effect on the record.
RecordBuilder& RecordBuilder::OverrideNameSize(int pair, long value) {
  name_sizes_[pair] = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverrideValueSize(int pair, long value) {
  value_sizes_[pair] = value;
  return *this;
}
RecordBuilder& RecordBuilder::OverrideBlobSize(long value) {
  blob_size_ = value;
  return *this;
}

// Ignores the overrides, so tests can find the true place of a field they damage. With description
// "abc" and the pair "_QEL37", "1", the result starts at 42, the properties at 42 + 6 + 3 = 51,
// the name size is at 53, the value size at 61, the BLOB at 64, and the event size is 66.
RecordLayout RecordBuilder::Layout() const {
  RecordLayout layout;
  // The fixed part: one short, four longs and four shorts, 2 + 16 + 8 bytes. Build must write just
  // these before the header.
  layout.header_offset = 26;
  layout.result_offset = layout.header_offset + 16;
  layout.description_size_at = layout.result_offset + 4;
  layout.property_offset = layout.result_offset + 6 + static_cast<long>(description_.size());
  layout.property_count_at = layout.property_offset;
  long at = layout.property_offset + 2;
  for (const auto& pair : properties_) {
    layout.name_size_at.push_back(at);
    at += 2 + static_cast<long>(pair.first.size());
    layout.value_size_at.push_back(at);
    at += 2 + static_cast<long>(pair.second.size());
  }
  layout.blob_offset = at;
  layout.blob_size_at = at;
  layout.event_size = at + 2 + static_cast<long>(blob_.size());
  return layout;
}

std::string RecordBuilder::Build(ByteOrder order) const {
  const RecordLayout layout = Layout();
  Bytes out(order);
  out.Short(event_size_.value_or(layout.event_size));
  out.Long(parent_);
  out.Long(prev_sibling_);
  out.Long(last_child_);
  out.Long(config_);
  out.Short(header_offset_.value_or(layout.header_offset));
  out.Short(result_offset_.value_or(layout.result_offset));
  out.Short(property_offset_.value_or(layout.property_offset));
  out.Short(blob_offset_.value_or(layout.blob_offset));

  out.Long(start_time_);
  out.Short(category_);
  out.Short(type_);
  out.Long(record_index_);
  out.Long(end_time_);

  out.Short(result_);
  out.Short(failure_reason_);
  out.Short(description_size_.value_or(static_cast<long>(description_.size())));
  out.Text(description_);

  out.Short(property_count_.value_or(static_cast<long>(properties_.size())));
  for (int i = 0; i < static_cast<int>(properties_.size()); ++i) {
    const auto& pair = properties_[i];
    const auto name_size = name_sizes_.find(i);
    const auto value_size = value_sizes_.find(i);
    out.Short(name_size != name_sizes_.end() ? name_size->second
                                             : static_cast<long>(pair.first.size()));
    out.Text(pair.first);
    out.Short(value_size != value_sizes_.end() ? value_size->second
                                               : static_cast<long>(pair.second.size()));
    out.Text(pair.second);
  }

  out.Short(blob_size_.value_or(static_cast<long>(blob_.size())));
  out.Text(blob_);
  // str() returns a reference, which would be copied without the explicit move.
  return std::move(out.str());
}

LogBuilder::LogBuilder() {
  Entry start;
  start.record.Type(2);
  entries_.push_back(std::move(start));
}

// Replaces the whole first entry, its type 2 included, so the caller must set the type on the new
// record.
LogBuilder& LogBuilder::StartRecord(RecordBuilder start) {
  entries_[0].record = std::move(start);
  return *this;
}

LogBuilder& LogBuilder::Add(RecordBuilder record) {
  Entry entry;
  entry.record = std::move(record);
  entries_.push_back(std::move(entry));
  return *this;
}

LogBuilder& LogBuilder::AddRaw(std::string bytes) {
  Entry entry;
  entry.raw = true;
  entry.bytes = std::move(bytes);
  entries_.push_back(std::move(entry));
  return *this;
}

LogBuilder& LogBuilder::Terminator(bool present) {
  terminator_ = present;
  return *this;
}

// Builds the earlier records just to measure them; the byte order does not change their length. A
// fresh start record takes 52 bytes, so entry 1 begins at 52. An index past the end gives the
// length of all entries without the terminator.
long LogBuilder::OffsetOf(int index) const {
  long offset = 0;
  for (int i = 0; i < index && i < static_cast<int>(entries_.size()); ++i) {
    offset += static_cast<long>(entries_[i].raw ? entries_[i].bytes.size()
                                                : entries_[i].record.Build().size());
  }
  return offset;
}

std::string LogBuilder::Build(ByteOrder order) const {
  std::string log;
  for (const Entry& entry : entries_) log += entry.raw ? entry.bytes : entry.record.Build(order);
  // Comes after the last entry and is not counted by OffsetOf.
  if (terminator_) log += '\xFF';
  return log;
}

}  // namespace testsupport
