#pragma once
// One large file deflated on several cores: the file is cut into chunks that workers compress
// at once, each primed with the 32 KB before it and ended with a sync flush, so that the chunks
// written in order form one ordinary deflate stream (the last one ends it). The stream goes to
// a nameless file on the archive's drive (nothing is left behind if the program is killed) and
// is then added to the archive as it is, with its CRC and sizes. A worker whose chunk is done
// hands it over and takes the next one: whichever worker completes the chunk the stream waits
// for writes it and every chunk after it that is ready, so no worker waits for another's turn.
// Several files' jobs run in one pool: a worker that finds a file's chunks all taken moves on to
// the next file while the others finish theirs.
#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// A worker's deflate state, set up once and reset for each chunk.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ready() const { return ready_; }
  // Deflates `data` after `primer` bytes of dictionary into `out`: a sync flush ends it, or the
  // stream's end when `last`.
  bool chunk(const unsigned char* data, std::size_t primer, std::size_t size, bool last,
             std::vector<unsigned char>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ready_ = false;
};

class ChunkedDeflate {
 public:
  // `stream` names where the stream is created (beside the archive); the name is removed at once.
  // The files are opened when the first chunk is taken.
  ChunkedDeflate(std::filesystem::path input, std::string name, std::uint64_t size, time_t mtime,
                 std::filesystem::path stream, std::size_t workers, Pump& pump);
  ~ChunkedDeflate();
  ChunkedDeflate(const ChunkedDeflate&) = delete;
  ChunkedDeflate& operator=(const ChunkedDeflate&) = delete;

  // Run by every worker until every chunk is taken or the pump stops.
  void work(Deflater& deflater);
  // After the workers: the stream written, or nullopt after a failure (recorded in the pump).
  std::optional<DeflatedFile> result();

 private:
  static constexpr std::size_t kChunk = 1u << 20;
  static constexpr std::size_t kWindow = 32u << 10;
  struct Done {
    std::vector<unsigned char> data;
    unsigned long crc;
    std::size_t length;
  };
  bool open_files();
  bool compress(Deflater& deflater, std::size_t index, std::vector<unsigned char>& in, std::vector<unsigned char>& out);
  bool write_ready(std::unique_lock<std::mutex>& lock);

  std::filesystem::path input_, stream_path_;
  std::string name_;
  int in_ = -1, out_ = -1;  // out_ is owned by file_.stream
  DeflatedFile file_;
  std::size_t chunks_, lookahead_;
  Pump& pump_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_claim_ = 0, next_write_ = 0;
  bool writing_ = false, opened_ = false;
  std::map<std::size_t, Done> ready_;  // compressed chunks waiting for their turn in the stream
  unsigned long crc_ = 0;
};

// A libzip source of an already deflated file: libzip writes its stream unchanged.
zip_source_t* deflated_source(zip_t* za, const DeflatedFile& file);

}  // namespace keldora::updater::zipwork
