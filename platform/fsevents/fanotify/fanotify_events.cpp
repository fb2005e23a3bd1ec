/*
 * Turns the raw bytes of a fanotify read into FanotifyEvent values, and lays such values out as
 * bytes again. parseFanotifyEvents steps from event to event by event_len and hands what follows
 * the metadata to parseRecords, which picks the slot for each record by its type and has parseFid
 * decode it. The handles and names that come out are views into the caller's buffer, so it must
 * stay alive and unmoved while the events are in use.
 */
#include "fanotify_events.h"

#include <linux/fanotify.h>

#include <cstring>

namespace fsevents {
namespace {

// An information record about a file: header, file-system id, then a struct file_handle
// (byte count, type, bytes), then for the named kinds a NUL-terminated entry name.
constexpr size_t kInfoHeader = sizeof(fanotify_event_info_header);
constexpr size_t kFidHeader = kInfoHeader + sizeof(Fsid);
constexpr size_t kHandleHeader = sizeof(uint32_t) + sizeof(int32_t);

// Copied rather than cast, since a position in a byte buffer need not be aligned for T. The caller
// has checked that sizeof(T) bytes are there.
template <typename T>
T readAt(const char *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The handle, and the name when `named`, of one record of `size` bytes; false when it is malformed.
bool parseFid(const char *record, size_t size, bool named, FileHandle &handle, std::string_view *name) {
  // 4 bytes of record header, 8 of fsid and 8 of handle header: below 20 bytes the fixed fields
  // read next would run past the record.
  if (size < kFidHeader + kHandleHeader) return false;
  std::memcpy(handle.fsid.data(), record + kInfoHeader, handle.fsid.size());
  const uint32_t handleBytes = readAt<uint32_t>(record + kFidHeader);
  handle.type = readAt<int32_t>(record + kFidHeader + sizeof(uint32_t));
  const size_t handleStart = kFidHeader + kHandleHeader;
  // The check above keeps the subtraction from wrapping. A record of 32 bytes leaves 12 for the
  // handle, so a count of 13 is refused.
  if (handleBytes == 0 || handleBytes > size - handleStart) return false;
  handle.bytes = std::string_view(record + handleStart, handleBytes);
  if (!named) return true;
  const char *text = record + handleStart + handleBytes;
  const size_t room = size - handleStart - handleBytes;
  // The search stops at the record's end, so a name without its NUL is refused instead of running
  // into the next record. Padding after the first NUL is ignored.
  const void *end = std::memchr(text, '\0', room);
  if (end == nullptr) return false;
  *name = std::string_view(text, static_cast<const char *>(end) - text);
  // A name is one path component: anything else would let a record walk paths.
  return !name->empty() && name->find('/') == std::string_view::npos && *name != "..";
}

// A second record of the same kind makes the event malformed. The slot is filled only once the
// whole record has parsed.
bool parseNamed(const char *record, size_t size, std::optional<NamedEntry> &slot) {
  if (slot) return false;
  NamedEntry entry;
  if (!parseFid(record, size, true, entry.folder, &entry.name)) return false;
  slot = entry;
  return true;
}

// The records of one event, `size` bytes after its metadata; false when any is malformed.
bool parseRecords(const char *at, size_t size, FanotifyEvent &event) {
  while (size > 0) {
    if (size < kInfoHeader) return false;
    const auto header = readAt<fanotify_event_info_header>(at);
    // A length of zero would keep the loop on the same record for ever, and one past `size` would
    // make the subtraction below wrap.
    if (header.len < kInfoHeader || header.len > size) return false;
    bool fine = true;
    switch (header.info_type) {
      case FAN_EVENT_INFO_TYPE_FID:
        if (event.item) return false;
        // Filled before it is parsed: on failure a half-read handle stays in `event`, which the
        // caller then discards.
        event.item.emplace();
        fine = parseFid(at, header.len, false, *event.item, nullptr);
        break;
      case FAN_EVENT_INFO_TYPE_DFID_NAME:
        fine = parseNamed(at, header.len, event.entry);
        break;
      case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
        fine = parseNamed(at, header.len, event.from);
        break;
      case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
        fine = parseNamed(at, header.len, event.to);
        break;
      default:  // kinds this group does not ask for
        break;
    }
    if (!fine) return false;
    at += header.len;
    size -= header.len;
  }
  return true;
}

// Writes one record in the layout that parseFid reads. With a handle of 8 bytes, the name "abc"
// and its NUL make 32 bytes, which stay 32; "abcd" makes 33, rounded up to 36.
void appendFid(std::string &bytes, uint8_t type, const FileHandle &handle, const std::string_view *name) {
  const size_t nameBytes = name ? name->size() + 1 : 0;
  // The kernel pads each record to a multiple of four bytes.
  const size_t size = (kFidHeader + kHandleHeader + handle.bytes.size() + nameBytes + 3) & ~size_t{3};
  fanotify_event_info_header header{type, 0, static_cast<uint16_t>(size)};
  const size_t start = bytes.size();
  bytes.append(reinterpret_cast<const char *>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char *>(handle.fsid.data()), handle.fsid.size());
  const uint32_t handleBytes = static_cast<uint32_t>(handle.bytes.size());
  bytes.append(reinterpret_cast<const char *>(&handleBytes), sizeof handleBytes);
  bytes.append(reinterpret_cast<const char *>(&handle.type), sizeof handle.type);
  bytes.append(handle.bytes);
  if (name) bytes.append(*name).push_back('\0');
  // Zeros fill the record up to the length its header already states, so that the next one starts
  // where parseRecords will look.
  bytes.resize(start + size, '\0');
}

}  // namespace

ParsedEvents parseFanotifyEvents(const char *bytes, size_t size) {
  ParsedEvents parsed;
  size_t offset = 0;
  // `offset` never passes `size`, because event_len is checked before it is added, so the
  // subtraction cannot wrap.
  while (size - offset >= FAN_EVENT_METADATA_LEN) {
    const auto metadata = readAt<fanotify_event_metadata>(bytes + offset);
    // Without a sound length there is no next event to find.
    if (metadata.event_len < FAN_EVENT_METADATA_LEN || metadata.event_len > size - offset) break;
    const char *event = bytes + offset;
    offset += metadata.event_len;
    // The length was sound, so only this event is lost and parsing goes on with the next.
    if (metadata.vers != FANOTIFY_METADATA_VERSION || metadata.metadata_len < FAN_EVENT_METADATA_LEN ||
        metadata.metadata_len > metadata.event_len) {
      ++parsed.malformed;
      continue;
    }
    FanotifyEvent parsedEvent;
    parsedEvent.mask = metadata.mask;
    parsedEvent.pid = metadata.pid;
    // An event without records passes too, with its optional parts left empty.
    if (parseRecords(event + metadata.metadata_len, metadata.event_len - metadata.metadata_len, parsedEvent))
      parsed.events.push_back(parsedEvent);
    else
      ++parsed.malformed;
  }
  // The tail counts once, whatever it held: 100 bytes with two events of 40 leave 20, less than
  // the 24 of a metadata header.
  if (offset < size) ++parsed.malformed;
  return parsed;
}

// Looks at lengths and masks only, so it may answer true for an event that parseFanotifyEvents
// would count as malformed.
bool renamesAFolder(const char *bytes, size_t size) {
  constexpr uint64_t kFolderRename = FAN_RENAME | FAN_ONDIR;
  for (size_t offset = 0; size - offset >= FAN_EVENT_METADATA_LEN;) {
    const auto metadata = readAt<fanotify_event_metadata>(bytes + offset);
    if (metadata.event_len < FAN_EVENT_METADATA_LEN || metadata.event_len > size - offset) return false;
    // Both bits are needed: a renamed file lacks FAN_ONDIR, and a folder made or removed lacks
    // FAN_RENAME.
    if ((metadata.mask & kFolderRename) == kFolderRename) return true;
    offset += metadata.event_len;
  }
  return false;
}

void appendFanotifyEvent(std::string &bytes, const FanotifyEvent &event) {
  // Kept as an offset, not a pointer, since the appends below may move the string's storage.
  const size_t start = bytes.size();
  bytes.resize(start + FAN_EVENT_METADATA_LEN, '\0');
  if (event.entry) appendFid(bytes, FAN_EVENT_INFO_TYPE_DFID_NAME, event.entry->folder, &event.entry->name);
  if (event.from) appendFid(bytes, FAN_EVENT_INFO_TYPE_OLD_DFID_NAME, event.from->folder, &event.from->name);
  if (event.to) appendFid(bytes, FAN_EVENT_INFO_TYPE_NEW_DFID_NAME, event.to->folder, &event.to->name);
  if (event.item) appendFid(bytes, FAN_EVENT_INFO_TYPE_FID, *event.item, nullptr);
  // The metadata goes in last, over the zeros reserved for it, because event_len is known only
  // once the records are laid out.
  fanotify_event_metadata metadata{};
  metadata.event_len = static_cast<uint32_t>(bytes.size() - start);
  metadata.vers = FANOTIFY_METADATA_VERSION;
  metadata.metadata_len = FAN_EVENT_METADATA_LEN;
  metadata.mask = event.mask;
  metadata.fd = FAN_NOFD;
  metadata.pid = event.pid;
  std::memcpy(&bytes[start], &metadata, sizeof metadata);
}

}  // namespace fsevents
