#pragma once
// What the raw entry readers share: exact reads of the raw stream, and the plain output that
// inflates deflated entries on their way to the sink.
#include <zip.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "updater/archive/raw_entry.h"

namespace keldora::updater::zipwork {

// Reads exactly `size` raw bytes; the raw stream is never read to its end, where libzip would
// compare the empty checksum.
inline bool read_exact(zip_file_t* file, unsigned char* data, std::size_t size) {
  while (size > 0) {
    zip_int64_t n = zip_fread(file, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Passes plain data on, inflating it first for deflated entries.
class Output {
 public:
  Output(zip_uint16_t method, const Sink& sink) : deflated_(method == ZIP_CM_DEFLATE), sink_(sink) {
    if (deflated_) inflating_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    if (deflated_) out_.reset(new char[kOut]);  // left unset: inflate writes before anything reads
  }
  ~Output() {
    if (inflating_) inflateEnd(&z_);
  }
  bool ready() const { return !deflated_ || inflating_; }
  ZipResult put(unsigned char* data, std::size_t size) {
    if (!deflated_) return sink_(reinterpret_cast<const char*>(data), size);
    z_.next_in = data;
    z_.avail_in = static_cast<uInt>(size);
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(out_.get());
      z_.avail_out = static_cast<uInt>(kOut);
      int r = inflate(&z_, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return ZipResult::damaged;
      ended_ = r == Z_STREAM_END;
      std::size_t produced = kOut - z_.avail_out;
      if (produced > 0)
        if (auto s = sink_(out_.get(), produced); s != ZipResult::ok) return s;
      if (r == Z_BUF_ERROR && produced == 0) break;
    }
    return ZipResult::ok;
  }
  // Inflate may still hold output when its input ends.
  ZipResult finish() {
    if (!deflated_) return ZipResult::ok;
    while (!ended_) {
      z_.next_in = nullptr;
      z_.avail_in = 0;
      z_.next_out = reinterpret_cast<Bytef*>(out_.get());
      z_.avail_out = static_cast<uInt>(kOut);
      int r = inflate(&z_, Z_FINISH);
      std::size_t produced = kOut - z_.avail_out;
      if (produced > 0)
        if (auto s = sink_(out_.get(), produced); s != ZipResult::ok) return s;
      if (r == Z_STREAM_END) ended_ = true;
      else if (produced == 0) return ZipResult::damaged;  // the deflate stream stops short
    }
    return ZipResult::ok;
  }

 private:
  bool deflated_;
  const Sink& sink_;
  z_stream z_{};
  bool inflating_ = false;
  bool ended_ = false;
  static constexpr std::size_t kOut = 1 << 18;
  std::unique_ptr<char[]> out_;
};

}  // namespace keldora::updater::zipwork
