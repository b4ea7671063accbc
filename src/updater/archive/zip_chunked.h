#pragma once
// One large file deflated on several cores: the file is cut into chunks that workers compress
// at once, each primed with the 32 KB before it and ended with a sync flush, so that the chunks
// written in order form one ordinary deflate stream (the last one ends it). The stream goes to
// a nameless file on the archive's drive (nothing is left behind if the program is killed) and
// is then added to the archive as it is, with its CRC and sizes.
#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "updater/archive/zip_work.h"

namespace keldora::updater::zipwork {

// An open file descriptor, closed with its last owner.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

struct DeflatedFile {
  std::shared_ptr<OpenFile> stream;  // the raw deflate stream
  std::uint64_t size = 0;        // bytes of the original
  std::uint64_t comp_size = 0;
  std::uint32_t crc = 0;
  time_t mtime = 0;
};

class ChunkedDeflate {
 public:
  ChunkedDeflate(const std::filesystem::path& input, std::uint64_t size, time_t mtime,
                 const std::filesystem::path& stream, int level, std::size_t workers, Pump& pump);
  ~ChunkedDeflate();
  ChunkedDeflate(const ChunkedDeflate&) = delete;
  ChunkedDeflate& operator=(const ChunkedDeflate&) = delete;

  // Run by every worker until the chunks are done or the pump stops.
  void work();
  // After the workers: the stream written, or nullopt after a failure (recorded in the pump).
  // `stream` names where the stream is created; the name is removed at once.
  std::optional<DeflatedFile> result();

 private:
  static constexpr std::size_t kChunk = 1u << 20;
  static constexpr std::size_t kWindow = 32u << 10;
  bool compress(std::size_t index, std::vector<unsigned char>& in, std::vector<unsigned char>& out);

  int in_ = -1, out_ = -1;  // out_ is owned by file_.stream
  DeflatedFile file_;
  int level_;
  std::size_t chunks_, lookahead_;
  Pump& pump_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_claim_ = 0, next_write_ = 0;
  unsigned long crc_ = 0;
};

// A libzip source of an already deflated file: libzip writes its stream unchanged.
zip_source_t* deflated_source(zip_t* za, const DeflatedFile& file);

}  // namespace keldora::updater::zipwork
