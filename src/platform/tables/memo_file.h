#pragma once
// The memo file (.FPT): a 512-byte header (next free block, block size; big-endian) and blocks
// holding a type and a length before the data. Older installations keep dBase memo files (.DBT,
// little-endian, 512-byte blocks): dBase III ends a memo with 0x1A 0x1A, dBase IV starts its
// block with FF FF 08 00 and the length (those 8 bytes included). Reads check every pointer
// against the file; a block past the end is error 41, never a read of someone else's bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/value/result.h"

namespace keldora::platform::tables {

namespace fs = std::filesystem;

enum class MemoFormat { Fpt, DbaseIII, DbaseIV };

class MemoFile {
 public:
  MemoFile() = default;
  ~MemoFile();
  MemoFile(MemoFile&& other) noexcept;
  MemoFile& operator=(MemoFile&& other) noexcept;
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  static Result<MemoFile> open(const fs::path& file, bool writable, MemoFormat format = MemoFormat::Fpt);
  static Result<MemoFile> create(const fs::path& file, std::uint16_t block_size = 64);

  bool is_open() const { return fd_ >= 0; }
  std::uint16_t block_size() const { return block_size_; }
  // The data of a block; block 0 is the empty memo.
  Result<std::string> read(std::uint32_t block) const;
  // Stores data and answers its block: in place when it fits the old block's room, else at the
  // end. Allocation is serialised between processes by a lock on the memo header.
  Result<std::uint32_t> write(std::string_view data, std::uint32_t old_block, std::uint32_t type = 1);
  // Empties the file (ZAP) or writes it anew with only the given blocks (PACK does that through
  // a new file instead).
  Result<void> truncate();

 private:
  Result<std::uint32_t> next_free() const;
  Result<std::string> read_dbase(std::uint32_t block) const;
  Result<std::uint32_t> write_dbase(std::string_view data, std::uint32_t old_block);
  int fd_ = -1;
  MemoFormat format_ = MemoFormat::Fpt;
  std::uint16_t block_size_ = 64;
  fs::path path_;
};

}  // namespace keldora::platform::tables
