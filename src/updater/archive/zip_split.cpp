/*
 * Turns a zip spread over several parts into one ordinary archive by copying bytes, never
 * recompressing. Both entry points scan back from the end of the last part for the end of
 * directory record; one only takes the disk count from it. The join keeps the last part in memory,
 * copies the other parts out in disk order while noting where each begins, then uses those
 * positions to patch the directory in memory and writes the last part at the end.
 */
#include "updater/archive/zip_split.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/path_view.h"

namespace keldora::updater::zipsplit {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50, kEntrySignature = 0x02014b50;
// Only the fixed parts: a comment may follow the 22 bytes, and a name, extra field and comment the
// 46.
constexpr std::size_t kEndSize = 22, kEntrySize = 46;

std::uint32_t u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
  // The top byte is widened first, since a value of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint32_t v) { p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF; }
void put32(unsigned char* p, std::uint32_t v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }

// The whole file, or its last `at_most` bytes.
bool read_file(const fs::path& file, std::vector<unsigned char>& out, std::uint64_t at_most = UINT64_MAX) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  std::uint64_t take = std::min(size, at_most);
  in.seekg(static_cast<std::streamoff>(size - take));
  out.resize(static_cast<std::size_t>(take));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(take));
  return static_cast<std::uint64_t>(in.gcount()) == take;
}

bool write_all(int fd, const std::vector<unsigned char>& data) {
  for (std::size_t done = 0; done < data.size();) {
    auto n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure; otherwise the loop could turn forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Where the end of directory record starts (searched back over a comment), or npos.
std::size_t find_end(const std::vector<unsigned char>& data) {
  if (data.size() < kEndSize) return std::string::npos;
  // The comment's length is a 16-bit field, so the record cannot start further back than 22 +
  // 65535 bytes from the end.
  std::size_t lowest = data.size() > kEndSize + 0xFFFF ? data.size() - kEndSize - 0xFFFF : 0;
  // The test runs before the decrement, so the unsigned index can reach 0 without wrapping: with
  // 100 bytes the body sees 78 first and 0 last. The comment length must lead exactly to the end
  // of the data, which rejects a signature that merely occurs inside a comment.
  for (std::size_t at = data.size() - kEndSize + 1; at-- > lowest;)
    if (u32(&data[at]) == kEndSignature && at + kEndSize + u16(&data[at + 20]) == data.size()) return at;
  return std::string::npos;
}

// The part of disk `disk` (1-based) beside the last part: "name.z01", found ignoring case.
fs::path part_of(const fs::path& last, int disk) {
  char extension[8];
  // Two digits at least, more when needed: disk 1 gives "z01", disk 100 "z100". The highest
  // possible, "z65535", still fits the buffer.
  std::snprintf(extension, sizeof extension, "z%02d", disk);
  std::string name = last.stem().string() + "." + extension;
  auto found = platform::files::find_ignoring_case(last.parent_path(), name);
  return last.parent_path() / (found ? *found : name);
}

}  // namespace

std::uint16_t disks_of(const fs::path& last) {
  std::vector<unsigned char> data;
  if (!read_file(last, data, kEndSize + 0xFFFF)) return 0;
  auto end = find_end(data);
  if (end == std::string::npos) return 0;
  // The field holds the last disk's number counted from 0, so 2 means three disks.
  return static_cast<std::uint16_t>(u16(&data[end + 4]) + 1);
}

// The descriptor stays open for the caller, and on failure whatever was already written remains in
// it.
ZipResult join(const fs::path& last, int joined, const AskForDisk& ask) {
  std::vector<unsigned char> tail;
  if (!read_file(last, tail)) return ZipResult::cannot_open;
  auto end = find_end(tail);
  if (end == std::string::npos) return ZipResult::not_a_zip;
  const unsigned disks = u16(&tail[end + 4]) + 1, directory_disk = u16(&tail[end + 6]);
  const std::uint32_t entries = u16(&tail[end + 10]), directory_size = u32(&tail[end + 12]),
                      directory_offset = u32(&tail[end + 16]);
  // The 64-bit form of the directory is not written across floppies; it is not taken here.
  if (entries == 0xFFFF || directory_offset == 0xFFFFFFFF || directory_disk >= disks) return ZipResult::not_supported;

  std::vector<std::uint64_t> starts;  // where each disk begins in the joined archive
  std::uint64_t written = 0;
  std::vector<unsigned char> part;
  for (unsigned disk = 1; disk < disks; ++disk) {
    fs::path file = part_of(last, static_cast<int>(disk));
    std::error_code ec;
    // A missing part is asked for up to three times, and still missing after that is cannot_open;
    // a refusal, or no callback to ask, is aborted. The name is looked up again after each answer
    // because its case on the new disk may differ.
    for (int tries = 0; !fs::is_regular_file(file, ec); ++tries) {
      if (tries == 3 || !ask || !ask(static_cast<int>(disk))) return tries == 3 ? ZipResult::cannot_open : ZipResult::aborted;
      file = part_of(last, static_cast<int>(disk));
    }
    if (!read_file(file, part)) return ZipResult::cannot_open;
    starts.push_back(written);
    if (!write_all(joined, part)) return ZipResult::write_failed;
    written += part.size();
  }
  // The last part gets its start too, so every disk number below `disks` is a valid index.
  starts.push_back(written);

  // The directory's disk numbers and offsets become those of one archive on disk 0.
  const std::uint64_t directory = starts[directory_disk] + directory_offset;
  // The directory has to end before its end record, which will sit at written + end, and positions
  // must fit the 32-bit fields.
  if (directory + directory_size > written + end || written + end > 0xFFFFFFFFu) return ZipResult::damaged;
  std::size_t at = static_cast<std::size_t>(directory - written);
  if (directory < written) return ZipResult::not_supported;  // a directory that spans disks
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (at + kEntrySize > end || u32(&tail[at]) != kEntrySignature) return ZipResult::damaged;
    unsigned disk = u16(&tail[at + 34]);
    std::uint32_t offset = u32(&tail[at + 42]);
    // Checked before the index into `starts` and before the sum is narrowed to 32 bits. Continuing
    // the example, offset 40 on disk 1 becomes 1040.
    if (disk >= disks || offset == 0xFFFFFFFF || starts[disk] + offset > 0xFFFFFFFFu) return ZipResult::damaged;
    put16(&tail[at + 34], 0);
    put32(&tail[at + 42], static_cast<std::uint32_t>(starts[disk] + offset));
    // Name, extra field and comment lengths vary per entry, so the next entry is found only by
    // adding all three.
    at += kEntrySize + u16(&tail[at + 28]) + u16(&tail[at + 30]) + u16(&tail[at + 32]);
  }
  put16(&tail[end + 4], 0);
  put16(&tail[end + 6], 0);
  // With a single disk, the count for this disk equals the total count.
  put16(&tail[end + 8], entries);
  put32(&tail[end + 16], static_cast<std::uint32_t>(directory));
  return write_all(joined, tail) ? ZipResult::ok : ZipResult::write_failed;
}

}  // namespace keldora::updater::zipsplit
