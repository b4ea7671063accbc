#pragma once
// What the raw entry readers share: exact reads of the raw stream, and the plain output that
// inflates deflated entries on their way to the sink.
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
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

// The CRC-32 of the zip format, continued from `crc` (0 to start).
inline std::uint32_t crc32_of(std::uint32_t crc, const char* data, std::size_t size) {
  return libdeflate_crc32(crc, data, size);
}

// A deflated entry whose sizes the headers give and that fits this is inflated in one call
// (several times faster than the streaming inflate); a bigger one streams through zlib. Each
// extracting worker keeps buffers of up to twice this, so it stays small enough for every core of
// a store's computer to hold its own.
constexpr std::uint64_t kWholeInflateLimit = std::uint64_t{16} << 20;

// Passes plain data on, inflating it first for deflated entries. An entry inflated whole is
// gathered and handed on only by finish(), which the readers call once the data is authenticated.
class Output {
 public:
  Output(zip_uint16_t method, const Sink& sink, std::uint64_t size, std::uint64_t comp_size)
      : deflated_(method == ZIP_CM_DEFLATE), sink_(sink) {
    if (deflated_ && size <= kWholeInflateLimit && comp_size <= kWholeInflateLimit) {
      whole_ = std::make_unique<Whole>();
      whole_->decompressor = libdeflate_alloc_decompressor();
      whole_->size = static_cast<std::size_t>(size);
      whole_->comp_size = static_cast<std::size_t>(comp_size);
      // The worker's buffers are kept for its next entries; they never exceed the limit.
      input().clear();
      input().reserve(static_cast<std::size_t>(comp_size));
      return;
    }
    if (deflated_) inflating_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    if (deflated_) out_.reset(new char[kOut]);  // left unset: inflate writes before anything reads
  }
  ~Output() {
    if (inflating_) inflateEnd(&z_);
    if (whole_ && whole_->decompressor) libdeflate_free_decompressor(whole_->decompressor);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  bool ready() const { return !deflated_ || inflating_ || (whole_ && whole_->decompressor); }
  ZipResult put(unsigned char* data, std::size_t size) {
    if (!deflated_) return sink_(reinterpret_cast<const char*>(data), size);
    if (whole_) {
      auto& in = input();
      // More than the headers declared: the entry is not what they say.
      if (in.size() + size > whole_->comp_size) return ZipResult::damaged;
      in.insert(in.end(), data, data + size);
      return ZipResult::ok;
    }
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
    if (whole_) return finish_whole();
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
  struct Whole {
    libdeflate_decompressor* decompressor = nullptr;
    std::size_t size = 0;  // the declared plain size
    std::size_t comp_size = 0;  // at most this much deflate data
  };
  static std::vector<unsigned char>& input() {
    thread_local std::vector<unsigned char> in;
    return in;
  }
  static std::vector<char>& output() {
    thread_local std::vector<char> out;
    return out;
  }
  // A stream that inflates to more than the declared size, or one that is damaged or stops short,
  // is refused; one that inflates to less is handed on short, for the caller's size check.
  ZipResult finish_whole() {
    auto& in = input();
    auto& out = output();
    if (out.size() < whole_->size) out.resize(whole_->size);
    std::size_t produced = 0;
    auto r = libdeflate_deflate_decompress(whole_->decompressor, in.data(), in.size(), out.data(), whole_->size,
                                           &produced);
    in.clear();
    if (r != LIBDEFLATE_SUCCESS) return ZipResult::damaged;
    // Handed on in slices: written in one piece, a large entry was measured to spend most of its
    // time in the kernel setting up the page cache's large folios.
    for (std::size_t at = 0; at < produced; at += kOut)
      if (auto s = sink_(out.data() + at, std::min(kOut, produced - at)); s != ZipResult::ok) return s;
    return ZipResult::ok;
  }

  bool deflated_;
  const Sink& sink_;
  z_stream z_{};
  bool inflating_ = false;
  bool ended_ = false;
  static constexpr std::size_t kOut = 1 << 18;
  std::unique_ptr<char[]> out_;
  std::unique_ptr<Whole> whole_;
};

}  // namespace keldora::updater::zipwork
