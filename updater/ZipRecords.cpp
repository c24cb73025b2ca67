#include "updater/ZipRecords.h"

#include <ctime>

#include "platform/ByteOrder.h"

namespace norvia {
namespace {

void PutLittleEndian(std::string* out, std::uint32_t value, std::size_t count) {
  std::uint8_t bytes[4];
  WriteLittleEndian(std::span(bytes, count), value);
  out->append(reinterpret_cast<const char*>(bytes), count);
}

void Put16(std::string* out, std::uint16_t value) { PutLittleEndian(out, value, 2); }
void Put32(std::string* out, std::uint32_t value) { PutLittleEndian(out, value, 4); }

// Reads fields in order from a fixed header whose length was checked.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }

 private:
  std::uint64_t Take(std::size_t count) {
    const std::uint64_t value = ReadLittleEndian(bytes_.subspan(at_, count));
    at_ += count;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The fields from "version needed" to the uncompressed size, which both
// headers carry in the same order.
void PutShared(std::string* out, const ZipEntry& entry) {
  Put16(out, entry.version_needed);
  Put16(out, entry.flags);
  Put16(out, entry.method);
  Put16(out, entry.dos_time);
  Put16(out, entry.dos_date);
  *out += EncodeLocalSizes(entry);
}

void ReadShared(FieldReader* in, ZipEntry* entry) {
  entry->version_needed = in->U16();
  entry->flags = in->U16();
  entry->method = in->U16();
  entry->dos_time = in->U16();
  entry->dos_date = in->U16();
  entry->crc = in->U32();
  entry->compressed = in->U32();
  entry->uncompressed = in->U32();
}

}  // namespace

std::string EncodeLocalHeader(const ZipEntry& entry) {
  std::string out;
  out.reserve(kZipLocalSize + entry.name.size());
  Put32(&out, kZipLocalSignature);
  PutShared(&out, entry);
  Put16(&out, static_cast<std::uint16_t>(entry.name.size()));
  Put16(&out, 0);  // extra field
  out += entry.name;
  return out;
}

std::string EncodeLocalSizes(const ZipEntry& entry) {
  std::string out;
  Put32(&out, entry.crc);
  Put32(&out, entry.compressed);
  Put32(&out, entry.uncompressed);
  return out;
}

std::string EncodeCentralHeader(const ZipEntry& entry) {
  std::string out;
  out.reserve(kZipCentralSize + entry.name.size());
  Put32(&out, kZipCentralSignature);
  Put16(&out, entry.version_made_by);
  PutShared(&out, entry);
  Put16(&out, static_cast<std::uint16_t>(entry.name.size()));
  Put16(&out, 0);  // extra field
  Put16(&out, 0);  // comment
  Put16(&out, entry.disk);
  Put16(&out, 0);  // internal attributes
  Put32(&out, entry.external_attributes);
  Put32(&out, entry.offset);
  out += entry.name;
  return out;
}

std::string EncodeEnd(const ZipEnd& end) {
  std::string out;
  Put32(&out, kZipEndSignature);
  Put16(&out, end.disk);
  Put16(&out, end.directory_disk);
  Put16(&out, end.entries_here);
  Put16(&out, end.entries);
  Put32(&out, end.directory_size);
  Put32(&out, end.directory_offset);
  Put16(&out, 0);  // no comment
  return out;
}

bool DecodeLocalHeader(std::span<const std::uint8_t> bytes, ZipEntry* entry, ZipTail* tail) {
  if (bytes.size() < kZipLocalSize) return false;
  FieldReader in(bytes);
  if (in.U32() != kZipLocalSignature) return false;
  ReadShared(&in, entry);
  tail->name = in.U16();
  tail->extra = in.U16();
  tail->comment = 0;
  return true;
}

bool DecodeCentralHeader(std::span<const std::uint8_t> bytes, ZipEntry* entry, ZipTail* tail) {
  if (bytes.size() < kZipCentralSize) return false;
  FieldReader in(bytes);
  if (in.U32() != kZipCentralSignature) return false;
  entry->version_made_by = in.U16();
  ReadShared(&in, entry);
  tail->name = in.U16();
  tail->extra = in.U16();
  tail->comment = in.U16();
  entry->disk = in.U16();
  in.U16();  // internal attributes
  entry->external_attributes = in.U32();
  entry->offset = in.U32();
  return true;
}

bool DecodeEnd(std::span<const std::uint8_t> bytes, ZipEnd* end) {
  if (bytes.size() < kZipEndSize) return false;
  FieldReader in(bytes);
  if (in.U32() != kZipEndSignature) return false;
  end->disk = in.U16();
  end->directory_disk = in.U16();
  end->entries_here = in.U16();
  end->entries = in.U16();
  end->directory_size = in.U32();
  end->directory_offset = in.U32();
  end->comment_length = in.U16();
  return true;
}

void DosDateTime(std::int64_t unix_seconds, std::uint16_t* dos_date, std::uint16_t* dos_time) {
  std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr || local.tm_year < 80) {
    *dos_date = 1 << 5 | 1;
    *dos_time = 0;
    return;
  }
  if (local.tm_year > 80 + 127) {  // the last day the field can hold
    *dos_date = 127 << 9 | 12 << 5 | 31;
    *dos_time = 23 << 11 | 59 << 5 | 29;
    return;
  }
  *dos_date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  *dos_time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

}  // namespace norvia
