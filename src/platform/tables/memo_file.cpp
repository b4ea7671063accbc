#include "platform/tables/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tables/file_io.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void put_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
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
MemoFile::MemoFile(MemoFile&& o) noexcept : fd_(o.fd_), block_size_(o.block_size_), path_(std::move(o.path_)) { o.fd_ = -1; }
MemoFile& MemoFile::operator=(MemoFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    block_size_ = o.block_size_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<MemoFile> MemoFile::open(const fs::path& file, bool writable) {
  MemoFile m;
  m.path_ = file;
  m.fd_ = ::open(file.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (m.fd_ < 0 && writable && errno == EACCES) m.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (m.fd_ < 0) return invalid(file, "ausente");
  unsigned char h[8];
  if (!read_exact(m.fd_, h, 8, 0)) return invalid(file, text::lit("cabeçalho"));
  m.block_size_ = static_cast<std::uint16_t>(h[6] << 8 | h[7]);
  if (m.block_size_ == 0) return invalid(file, "tamanho de bloco");
  return m;
}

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
  std::uint32_t first = (512 + block_size_ - 1) / block_size_;
  put_be32(h, first);
  h[6] = static_cast<unsigned char>(block_size_ >> 8);
  h[7] = static_cast<unsigned char>(block_size_);
  if (::ftruncate(fd_, 0) != 0 || !write_exact(fd_, h, 512, 0))
    return make_error("Erro ao gravar o arquivo " + path_.string(), 1105);
  return {};
}

Result<std::uint32_t> MemoFile::next_free() const {
  unsigned char h[4];
  if (!read_exact(fd_, h, 4, 0)) return invalid(path_, text::lit("cabeçalho"));
  return be32(h);
}

Result<std::string> MemoFile::read(std::uint32_t block) const {
  if (block == 0) return std::string();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return invalid(path_, "stat");
  std::uint64_t at = std::uint64_t{block} * block_size_;
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (at < 512 || at + 8 > size) return invalid(path_, text::lit("ponteiro além do fim"));
  unsigned char h[8];
  if (!read_exact(fd_, h, 8, static_cast<off_t>(at))) return invalid(path_, "leitura");
  std::uint32_t length = be32(h + 4);
  if (at + 8 + length > size) return invalid(path_, text::lit("bloco além do fim"));
  std::string data(length, '\0');
  if (length && !read_exact(fd_, data.data(), length, static_cast<off_t>(at + 8))) return invalid(path_, "leitura");
  return data;
}

Result<std::uint32_t> MemoFile::write(std::string_view data, std::uint32_t old_block, std::uint32_t type) {
  if (data.empty()) return 0u;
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
  if (!in_place) {
    unsigned char h[4];
    put_be32(h, block + static_cast<std::uint32_t>(blocks_for(data.size())));
    if (!write_exact(fd_, h, 4, 0)) return make_error("Erro ao gravar o arquivo " + path_.string(), 1105);
  }
  return block;
}

}  // namespace keldora::platform::tables
