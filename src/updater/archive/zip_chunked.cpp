/*
 * Compresses one big file on several threads and offers the result to libzip as a ready-made
 * source. Workers enter work() with a Deflater of their own; the first one in opens the files,
 * then each claims an index, reads and deflates that chunk without the lock, and parks the result
 * in a map keyed by index. write_ready() drains the map in index order, folding in each chunk's
 * CRC and size. result() may be called only once the workers are finished, as it reads the shared
 * state without locking; its DeflatedFile then goes to deflated_source().
 */
#include "updater/archive/zip_chunked.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace keldora::updater::zipwork {

namespace fs = std::filesystem;

namespace {

bool pread_all(int fd, unsigned char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    // A positioned read leaves the descriptor's own offset alone, so workers can read different
    // chunks through the one descriptor at once.
    ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank while it was packed
    data += n, size -= static_cast<std::size_t>(n), offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

struct Deflater::State {
  z_stream z{};
};

Deflater::Deflater(int level) : state_(std::make_unique<State>()) {
  // Negative window bits give raw deflate without the zlib header and trailer, which is the form a
  // ZIP entry holds.
  ready_ = deflateInit2(&state_->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  if (ready_) deflateEnd(&state_->z);
}

bool Deflater::chunk(const unsigned char* data, std::size_t primer, std::size_t size, bool last,
                     std::vector<unsigned char>& out) {
  z_stream& z = state_->z;
  if (!ready_ || deflateReset(&z) != Z_OK) return false;
  // The primer produces no output: matches may reach back into it because the decoder will already
  // hold those bytes from the chunk before. It has to be set after the reset, which clears the
  // previous dictionary.
  if (primer && deflateSetDictionary(&z, data, static_cast<uInt>(primer)) != Z_OK) return false;
  out.resize(deflateBound(&z, size) + 16);
  z.next_in = const_cast<unsigned char*>(data + primer);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  // A sync flush is complete only when output room was left over.
  return r == (last ? Z_STREAM_END : Z_OK) && z.avail_in == 0 && (last || z.avail_out > 0);
}

ChunkedDeflate::ChunkedDeflate(fs::path input, std::string name, std::uint64_t size, time_t mtime, fs::path stream,
                               std::size_t workers, Pump& pump)
    : input_(std::move(input)),
      stream_path_(std::move(stream)),
      name_(std::move(name)),
      chunks_(static_cast<std::size_t>((size + kChunk - 1) / kChunk)),
      lookahead_(2 * workers),
      pump_(pump) {
  file_.size = size;
  file_.mtime = mtime;
}

bool ChunkedDeflate::open_files() {
  // Set before anything can fail, so that the opening is tried once; later workers see a negative
  // descriptor instead and leave.
  opened_ = true;
  in_ = ::open(input_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_ < 0) {
    pump_.fail(ZipResult::read_failed);
    return false;
  }
  // Opened for reading too, because deflated_callback later reads the stream back through this
  // same descriptor.
  out_ = ::open(stream_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out_ < 0) {
    pump_.fail(errno == ENOSPC ? ZipResult::disk_full : ZipResult::write_failed);
    return false;
  }
  ::unlink(stream_path_.c_str());
  file_.stream = std::make_shared<OpenFile>(out_);
  pump_.started(name_);
  return true;
}

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

ChunkedDeflate::~ChunkedDeflate() {
  if (in_ >= 0) ::close(in_);
}

bool ChunkedDeflate::compress(Deflater& deflater, std::size_t index, std::vector<unsigned char>& in,
                              std::vector<unsigned char>& out) {
  std::uint64_t start = static_cast<std::uint64_t>(index) * kChunk;
  std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file_.size - start));
  std::size_t primer = index == 0 ? 0 : kWindow;
  in.resize(primer + length);
  // The read starts at the primer. For chunk 2 of a 2.5 MiB file, start is 2097152 and length
  // 524288, so 557056 bytes are read from offset 2064384.
  if (!pread_all(in_, in.data(), in.size(), start - primer)) {
    pump_.fail(ZipResult::read_failed);
    return false;
  }
  if (!deflater.chunk(in.data(), primer, length, index + 1 == chunks_, out)) {
    pump_.fail(ZipResult::write_failed);
    return false;
  }
  return true;
}

// Writes the chunks that are next in the stream; called holding the lock, by one worker at a
// time, which lets go of the lock while it writes.
bool ChunkedDeflate::write_ready(std::unique_lock<std::mutex>& lock) {
  // While this is set other workers only add to the map, which keeps the writes in order although
  // the lock is released. The map is searched again after each relock, so a chunk added during a
  // write is still found.
  writing_ = true;
  for (auto it = ready_.find(next_write_); it != ready_.end() && !pump_.stop; it = ready_.find(next_write_)) {
    Done done = std::move(it->second);
    ready_.erase(it);
    lock.unlock();
    bool ok = true;
    for (std::size_t written = 0; ok && written < done.data.size();) {
      ssize_t n = ::write(out_, done.data.data() + written, done.data.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pump_.fail(n < 0 && errno != ENOSPC && errno != EDQUOT ? ZipResult::write_failed : ZipResult::disk_full);
        ok = false;
      } else {
        written += static_cast<std::size_t>(n);
      }
    }
    lock.lock();
    if (!ok) break;
    // Joins the CRCs without rereading data; it needs the uncompressed length of the later piece,
    // not its deflated size.
    crc_ = next_write_ == 0 ? done.crc : crc32_combine(crc_, done.crc, static_cast<z_off_t>(done.length));
    file_.comp_size += done.data.size();
    ++next_write_;
    turn_.notify_all();
  }
  writing_ = false;
  // Every chunk has been written, hence also read, so no worker can still be using the descriptor.
  if (next_write_ == chunks_ && in_ >= 0) {
    ::close(in_);  // the file is read; its stream stays open for the archive
    in_ = -1;
  }
  return !pump_.stop;
}

void ChunkedDeflate::work(Deflater& deflater) {
  std::vector<unsigned char> in, out;
  auto stopped = [&] { return pump_.stop.load(); };
  while (!stopped()) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      if (next_claim_ >= chunks_) return;
      if (!opened_ && !open_files()) return turn_.notify_all();
      if (in_ < 0 || out_ < 0) return;  // the opening failed for another worker
      index = next_claim_++;
      // At most a few chunks ahead of the stream: memory stays bounded whatever the file's size.
      while (!stopped() && index >= next_write_ + lookahead_) turn_.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (stopped() || !compress(deflater, index, in, out)) return turn_.notify_all();
    std::size_t length = in.size() - (index == 0 ? 0 : kWindow);
    // The CRC covers only this chunk's own bytes; the primer in front was counted with the
    // previous chunk.
    unsigned long chunk_crc = crc32_z(0, in.data() + (in.size() - length), length);
    pump_.bytes += length;
    std::unique_lock lock(mutex_);
    ready_.emplace(index, Done{std::move(out), chunk_crc, length});
    out = {};
    // If another worker is writing, it will pick this chunk up: the insertion and that worker's
    // last look at the map both happen under the lock.
    if (!writing_ && !write_ready(lock)) return turn_.notify_all();
  }
}

std::optional<DeflatedFile> ChunkedDeflate::result() {
  if (pump_.failed() || out_ < 0 || next_write_ != chunks_) return std::nullopt;
  file_.crc = static_cast<std::uint32_t>(crc_);
  pump_.files++;
  return file_;
}

namespace {

struct DeflatedState {
  DeflatedFile file;
  std::uint64_t offset = 0;
  zip_error_t error;
};

zip_int64_t deflated_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<DeflatedState*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      ssize_t n;
      // The offset is kept in the state, not in the descriptor, whose position stands at the end
      // after the writing. At the end of the stream this gives 0, which libzip takes as end of
      // data.
      do n = ::pread(s->file.stream->fd, data, len, static_cast<off_t>(s->offset)); while (n < 0 && errno == EINTR);
      if (n < 0) return zip_error_set(&s->error, ZIP_ER_READ, errno), -1;
      s->offset += static_cast<std::uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      // Declaring the method as deflate together with the compressed size and CRC tells libzip
      // that the data is already compressed.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      st->size = s->file.size;
      st->comp_size = s->file.comp_size;
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = s->file.crc;
      st->mtime = s->file.mtime;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      // Drops this source's share of the descriptor, which closes if it was the last.
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Seeking is not offered, so libzip can only read the stream from its start, after an open.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0), -1;
  }
}

}  // namespace

zip_source_t* deflated_source(zip_t* za, const DeflatedFile& file) {
  auto* state = new DeflatedState{file, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function(za, deflated_callback, state);
  // Without a source no free command will ever arrive, so the state is released here.
  if (!src) {
    zip_error_fini(&state->error);
    delete state;
  }
  return src;
}

}  // namespace keldora::updater::zipwork
