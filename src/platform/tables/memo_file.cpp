/*
 * Keeps variable-length memo texts in numbered blocks of one file, in the Fpt layout or one of two
 * dBase layouts. A block's number times the block size is its byte offset. Both read and write
 * handle Fpt themselves and pass the dBase layouts to read_dbase and write_dbase. A write locks
 * the first byte, takes the next free block from the header, stores the data and only then
 * advances that counter. A memo that moves to the end leaves its old blocks behind, and they are
 * not handed out again.
 */
#include "platform/tables/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/tables/file_io.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

std::uint32_t be32(const unsigned char* p) {
  // The casts come before the shifts because a byte promotes to signed int, where shifting a high
  // bit by 24 would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void put_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
void put_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

Error invalid(const fs::path& path, std::string_view why) {
  return make_error(text::lit("Arquivo memo ausente ou inválido: ") + path.filename().string() + " (" +
                        std::string(why) + ")",
                    41);
}

}  // namespace

MemoFile::~MemoFile() {
  if (fd_ >= 0) ::close(fd_);
}
MemoFile::MemoFile(MemoFile&& o) noexcept
    : fd_(o.fd_), format_(o.format_), block_size_(o.block_size_), path_(std::move(o.path_)) {
  // The source gives up the descriptor, otherwise its destructor would close the one now held
  // here.
  o.fd_ = -1;
}
MemoFile& MemoFile::operator=(MemoFile&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far must be closed before it is overwritten, or it would leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    format_ = o.format_;
    block_size_ = o.block_size_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<MemoFile> MemoFile::open(const fs::path& file, bool writable, MemoFormat format) {
  MemoFile m;
  m.path_ = file;
  m.format_ = format;
  m.fd_ = ::open(file.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // When permission for writing is denied, the file is opened read-only so that its memos can
  // still be read.
  if (m.fd_ < 0 && writable && errno == EACCES) m.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (m.fd_ < 0) return invalid(file, "ausente");
  unsigned char h[24];
  // Fpt needs only the first 8 bytes, with the block size in bytes 6 and 7, while the dBase
  // layouts need the header up to byte 21. A shorter file is refused.
  if (!read_exact(m.fd_, h, format == MemoFormat::Fpt ? 8 : 24, 0)) return invalid(file, text::lit("cabeçalho"));
  if (format == MemoFormat::Fpt) {
    m.block_size_ = static_cast<std::uint16_t>(h[6] << 8 | h[7]);
  } else {  // dBase III always 512; dBase IV says so in bytes 20-21, 0 meaning 512
    std::uint16_t said = static_cast<std::uint16_t>(h[20] | h[21] << 8);
    m.block_size_ = format == MemoFormat::DbaseIV && said ? said : 512;
  }
  // Only an Fpt header can get here with zero. It would put every block at offset 0 and make the
  // block counts divide by zero.
  if (m.block_size_ == 0) return invalid(file, "tamanho de bloco");
  return m;
}

// Creates an Fpt file, the default format, and discards the content of an existing one. The block
// size must not be 0, because truncate divides by it.
Result<MemoFile> MemoFile::create(const fs::path& file, std::uint16_t block_size) {
  MemoFile m;
  m.path_ = file;
  m.block_size_ = block_size;
  m.fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m.fd_ < 0) return make_error("Erro ao gravar o arquivo " + file.string() + ": " + std::strerror(errno), 1105);
  if (auto r = m.truncate(); !r) return r.error();
  return m;
}

Result<void> MemoFile::truncate() {
  unsigned char h[512] = {};
  // The header's 512 bytes are rounded up to whole blocks, so data starts at block 8 with 64-byte
  // blocks and at block 1 with 512 or 1024.
  std::uint32_t first = (512 + block_size_ - 1) / block_size_;
  if (format_ == MemoFormat::Fpt) {
    put_be32(h, first);
    h[6] = static_cast<unsigned char>(block_size_ >> 8);
    h[7] = static_cast<unsigned char>(block_size_);
  } else {
    put_le32(h, first);
    if (format_ == MemoFormat::DbaseIII) h[16] = 0x03;
    h[20] = static_cast<unsigned char>(block_size_);
    h[21] = static_cast<unsigned char>(block_size_ >> 8);
  }
  // Cutting the file to zero first drops all the memos, so block numbers stored before this call
  // no longer lead to their data.
  if (::ftruncate(fd_, 0) != 0 || !write_exact(fd_, h, 512, 0))
    return make_error("Erro ao gravar o arquivo " + path_.string(), 1105);
  return {};
}

// The counter is read from the file on each call, since another process may have moved it. Writers
// call this while holding the lock, so the value stays valid until they update it.
Result<std::uint32_t> MemoFile::next_free() const {
  unsigned char h[4];
  if (!read_exact(fd_, h, 4, 0)) return invalid(path_, text::lit("cabeçalho"));
  return format_ == MemoFormat::Fpt ? be32(h) : le32(h);
}

Result<std::string> MemoFile::read_dbase(std::uint32_t block) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return invalid(path_, "stat");
  std::uint64_t at = std::uint64_t{block} * block_size_;
  auto size = static_cast<std::uint64_t>(st.st_size);
  // An offset below 512 would lie inside the header.
  if (at < 512 || at >= size) return invalid(path_, text::lit("ponteiro além do fim"));
  if (format_ == MemoFormat::DbaseIV) {
    unsigned char h[8];
    if (at + 8 > size || !read_exact(fd_, h, 8, static_cast<off_t>(at))) return invalid(path_, "leitura");
    std::uint32_t length = le32(h + 4);
    // The length counts its own 8-byte header, so 13 means 5 bytes of text. Anything below 8 would
    // wrap around in the subtraction that follows.
    if (h[0] != 0xFF || h[1] != 0xFF || length < 8 || at + length > size) return invalid(path_, text::lit("bloco inválido"));
    std::string data(length - 8, '\0');
    if (!data.empty() && !read_exact(fd_, data.data(), data.size(), static_cast<off_t>(at + 8))) return invalid(path_, "leitura");
    return data;
  }
  // dBase III: up to the end mark 0x1A 0x1A (a single 0x1A at the end of the file also ends it)
  std::string data;
  char chunk[512];
  for (std::uint64_t pos = at; pos < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - pos));
    if (!read_exact(fd_, chunk, n, static_cast<off_t>(pos))) return invalid(path_, "leitura");
    data.append(chunk, n);
    pos += n;
    // The search covers everything gathered so far and not just the last chunk, so a mark split
    // across two chunks is still found.
    if (auto end = data.find("\x1A\x1A"); end != std::string::npos) return data.substr(0, end);
  }
  if (!data.empty() && data.back() == '\x1A') data.pop_back();
  return data;
}

Result<std::uint32_t> MemoFile::write_dbase(std::string_view data, std::uint32_t old_block) {
  FileRangeLock guard(fd_, 0, 1);  // serialises allocation with other processes
  auto next = next_free();
  if (!next) return next.error();
  std::string bytes;
  if (format_ == MemoFormat::DbaseIV) {
    // The explicit count of 4 is needed because the last byte is a zero, which would otherwise end
    // the literal early.
    bytes.assign("\xFF\xFF\x08\x00", 4);
    unsigned char len[4];
    put_le32(len, static_cast<std::uint32_t>(data.size() + 8));
    bytes.append(reinterpret_cast<const char*>(len), 4);
    bytes.append(data);
  } else {
    // Reading stops at the first double mark, so text containing one would come back cut short.
    if (data.find("\x1A\x1A") != std::string_view::npos)
      return make_error(text::lit("Texto com a marca de fim de memo: ") + path_.filename().string(), 1105);
    bytes.append(data);
    bytes.append("\x1A\x1A", 2);
  }
  // With 512-byte blocks, 600 bytes of dBase III text plus the 2-byte mark make 602, which takes 2
  // blocks.
  auto blocks = static_cast<std::uint32_t>((bytes.size() + block_size_ - 1) / block_size_);
  std::uint32_t block = *next;
  // Only dBase IV records a length from which the old room can be worked out, so a dBase III memo
  // goes to the end on every write.
  if (format_ == MemoFormat::DbaseIV && old_block != 0 && old_block < *next) {  // in place when it fits
    unsigned char h[8];
    if (read_exact(fd_, h, 8, static_cast<off_t>(std::uint64_t{old_block} * block_size_)) && h[0] == 0xFF && h[1] == 0xFF) {
      auto room = (le32(h + 4) + block_size_ - 1) / block_size_;
      if (blocks <= room && old_block + room <= *next) block = old_block;
    }
  }
  // An appended memo is padded to whole blocks. One written in place is not, and leftovers after
  // it are harmless because the length ends the text.
  if (block == *next) bytes.resize(std::size_t{blocks} * block_size_, '\0');
  if (!write_exact(fd_, bytes.data(), bytes.size(), static_cast<off_t>(std::uint64_t{block} * block_size_)))
    return make_error("Erro ao gravar o arquivo " + path_.string() + ": " + std::strerror(errno), 1105);
  // Reusing a block requires old_block to be below the counter, so equality here means the memo
  // was appended. If the data write failed, the counter has not moved and the next write takes the
  // same block.
  if (block == *next) {
    unsigned char h[4];
    put_le32(h, block + blocks);
    if (!write_exact(fd_, h, 4, 0)) return make_error("Erro ao gravar o arquivo " + path_.string(), 1105);
  }
  return block;
}

Result<std::string> MemoFile::read(std::uint32_t block) const {
  if (block == 0) return std::string();
  if (format_ != MemoFormat::Fpt) return read_dbase(block);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return invalid(path_, "stat");
  std::uint64_t at = std::uint64_t{block} * block_size_;
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (at < 512 || at + 8 > size) return invalid(path_, text::lit("ponteiro além do fim"));
  unsigned char h[8];
  if (!read_exact(fd_, h, 8, static_cast<off_t>(at))) return invalid(path_, "leitura");
  std::uint32_t length = be32(h + 4);
  // The length is checked before the string is allocated, so a damaged value cannot demand
  // gigabytes. The sum is 64-bit and does not wrap.
  if (at + 8 + length > size) return invalid(path_, text::lit("bloco além do fim"));
  std::string data(length, '\0');
  if (length && !read_exact(fd_, data.data(), length, static_cast<off_t>(at + 8))) return invalid(path_, "leitura");
  return data;
}

// Callers must store the returned block, since the memo may have moved. Empty data returns 0
// without touching the file, and read turns 0 back into empty text.
Result<std::uint32_t> MemoFile::write(std::string_view data, std::uint32_t old_block, std::uint32_t type) {
  if (data.empty()) return 0u;
  if (format_ != MemoFormat::Fpt) return write_dbase(data, old_block);
  // The 8-byte block header counts too: with 64-byte blocks, 56 bytes of data fit in one block and
  // 57 need two.
  auto blocks_for = [&](std::uint64_t bytes) { return (bytes + 8 + block_size_ - 1) / block_size_; };
  FileRangeLock guard(fd_, 0, 1);  // serialises allocation with other processes
  auto next = next_free();
  if (!next) return next.error();
  std::uint32_t block = *next;
  bool in_place = false;
  if (old_block != 0 && old_block < *next) {
    unsigned char h[8];
    if (read_exact(fd_, h, 8, static_cast<off_t>(std::uint64_t{old_block} * block_size_))) {
      std::uint64_t room = blocks_for(be32(h + 4));
      // An old memo of 100 bytes in 64-byte blocks has room for 2, so up to 120 bytes stay in
      // place and 121 move to the end. Room comes from the length last stored, so a memo that
      // shrank keeps only its smaller room. The second test rejects a damaged length that would
      // reach past the allocated blocks.
      if (blocks_for(data.size()) <= room && old_block + room <= *next) {
        block = old_block;
        in_place = true;
      }
    }
  }
  std::string bytes(8, '\0');
  put_be32(reinterpret_cast<unsigned char*>(bytes.data()), type);
  put_be32(reinterpret_cast<unsigned char*>(bytes.data()) + 4, static_cast<std::uint32_t>(data.size()));
  bytes.append(data);
  if (!in_place) bytes.resize(blocks_for(data.size()) * block_size_, '\0');
  if (!write_exact(fd_, bytes.data(), bytes.size(), static_cast<off_t>(std::uint64_t{block} * block_size_)))
    return make_error("Erro ao gravar o arquivo " + path_.string() + ": " + std::strerror(errno), 1105);
  // The counter moves only after the data is written, so it does not pass over a block whose write
  // failed.
  if (!in_place) {
    unsigned char h[4];
    put_be32(h, block + static_cast<std::uint32_t>(blocks_for(data.size())));
    if (!write_exact(fd_, h, 4, 0)) return make_error("Erro ao gravar o arquivo " + path_.string(), 1105);
  }
  return block;
}

}  // namespace keldora::platform::tables
