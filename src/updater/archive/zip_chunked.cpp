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
    ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank while it was packed
    data += n, size -= static_cast<std::size_t>(n), offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

ChunkedDeflate::ChunkedDeflate(const fs::path& input, std::uint64_t size, time_t mtime, const fs::path& stream,
                               int level, std::size_t workers, Pump& pump)
    : level_(level),
      chunks_(static_cast<std::size_t>((size + kChunk - 1) / kChunk)),
      lookahead_(2 * workers),
      pump_(pump) {
  file_.size = size;
  file_.mtime = mtime;
  in_ = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_ < 0) {
    pump_.fail(ZipResult::read_failed);
    return;
  }
  out_ = ::open(stream.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out_ < 0) {
    pump_.fail(errno == ENOSPC ? ZipResult::disk_full : ZipResult::write_failed);
    return;
  }
  ::unlink(stream.c_str());
  file_.stream = std::make_shared<OpenFile>(out_);
}

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

ChunkedDeflate::~ChunkedDeflate() {
  if (in_ >= 0) ::close(in_);
}

bool ChunkedDeflate::compress(std::size_t index, std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  std::uint64_t start = static_cast<std::uint64_t>(index) * kChunk;
  std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file_.size - start));
  std::size_t primer = index == 0 ? 0 : kWindow;
  in.resize(primer + length);
  if (!pread_all(in_, in.data(), in.size(), start - primer)) {
    pump_.fail(ZipResult::read_failed);
    return false;
  }
  z_stream z{};
  if (deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    pump_.fail(ZipResult::write_failed);
    return false;
  }
  if (primer) deflateSetDictionary(&z, in.data(), static_cast<uInt>(primer));
  out.resize(deflateBound(&z, length) + 16);
  z.next_in = in.data() + primer;
  z.avail_in = static_cast<uInt>(length);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  bool last = index + 1 == chunks_;
  int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // A sync flush is complete only when output room was left over.
  if (r != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0 || (!last && z.avail_out == 0)) {
    pump_.fail(ZipResult::write_failed);
    return false;
  }
  return true;
}

void ChunkedDeflate::work() {
  std::vector<unsigned char> in, out;
  auto stopped = [&] { return pump_.stop.load(); };
  while (!stopped()) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      if (next_claim_ >= chunks_) return;
      index = next_claim_++;
      // At most a few chunks ahead of the writer: memory stays bounded whatever the file's size.
      while (!stopped() && index >= next_write_ + lookahead_) turn_.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (stopped() || !compress(index, in, out)) return turn_.notify_all();
    std::size_t length = in.size() - (index == 0 ? 0 : kWindow);
    unsigned long chunk_crc = crc32_z(0, in.data() + (in.size() - length), length);
    pump_.bytes += length;
    std::unique_lock lock(mutex_);
    while (!stopped() && next_write_ != index) turn_.wait_for(lock, std::chrono::milliseconds(50));
    if (stopped()) return turn_.notify_all();
    for (std::size_t done = 0; done < out.size();) {
      ssize_t n = ::write(out_, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pump_.fail(n < 0 && errno != ENOSPC && errno != EDQUOT ? ZipResult::write_failed : ZipResult::disk_full);
        return turn_.notify_all();
      }
      done += static_cast<std::size_t>(n);
    }
    crc_ = index == 0 ? chunk_crc : crc32_combine(crc_, chunk_crc, static_cast<z_off_t>(length));
    file_.comp_size += out.size();
    ++next_write_;
    turn_.notify_all();
  }
}

std::optional<DeflatedFile> ChunkedDeflate::result() {
  if (pump_.failed() || in_ < 0 || out_ < 0 || next_write_ != chunks_) return std::nullopt;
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
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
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
  if (!src) {
    zip_error_fini(&state->error);
    delete state;
  }
  return src;
}

}  // namespace keldora::updater::zipwork
