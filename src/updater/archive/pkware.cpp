/*
 * Decodes ZIP entries that use the traditional encryption, and decides which encrypted entries are
 * read raw at all. Data comes from libzip in pieces of the caller's buffer, is decrypted in place
 * by Keys, inflated where needed by Output, and passes a running CRC on its way to the sink.
 * Callers test an entry with needs_raw_read, then hand its RawEntry to read_raw_entry, which picks
 * this reader or the AES one.
 */
#include <array>
#include <cstring>
#include <memory>

#include "updater/archive/raw_entry.h"
#include "updater/archive/raw_output.h"
#include "updater/archive/zip_work.h"

namespace keldora::updater::zipwork {

namespace {

// The encryption header stands before the data and is counted in comp_size.
constexpr std::size_t kHeaderSize = 12;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr auto kCrcTable = make_crc_table();

// The traditional cipher: three keys stirred by every plain byte.
class Keys {
 public:
  explicit Keys(const char* password) {
    for (const char* p = password; *p; ++p) update(static_cast<unsigned char>(*p));
  }
  // The key byte comes from k2_ before the update, and the update takes the plain byte just
  // recovered. Each byte therefore depends on all earlier ones: header and data must pass through
  // the same Keys once, in order.
  void decrypt(unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      std::uint32_t t = (k2_ | 2) & 0xFFFF;
      data[i] = static_cast<unsigned char>(data[i] ^ ((t * (t ^ 1)) >> 8));
      update(data[i]);
    }
  }

 private:
  // A bare table step without the inversions of a full CRC-32, so crc32_of cannot replace it.
  static std::uint32_t crc(std::uint32_t c, unsigned char b) { return kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8); }
  void update(unsigned char b) {
    k0_ = crc(k0_, b);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = crc(k2_, static_cast<unsigned char>(k1_ >> 24));
  }
  std::uint32_t k0_ = 305419896u, k1_ = 591751049u, k2_ = 878082192u;
};

// The byte the header's last byte must hold: the CRC's high byte, or, for an entry written with
// a data descriptor, the high byte of its time; which one was used is not in the directory.
bool header_checks(unsigned char last, const RawEntry& entry) {
  if (last == static_cast<unsigned char>(entry.crc >> 24)) return true;
  std::tm local{};
  if (!localtime_r(&entry.mtime, &local)) return false;
  // Packed as hours, minutes and two-second units: 14:30:20 gives 0x73CA, so the header must end
  // in 0x73.
  unsigned dos_time = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return last == static_cast<unsigned char>(dos_time >> 8);
}

}  // namespace

ZipResult read_pkware_entry(zip_t* za, const RawEntry& entry, const char* password, std::vector<char>& buffer,
                            const Sink& sink) {
  if (!password) return ZipResult::wrong_password;
  if (entry.comp_size < kHeaderSize) return ZipResult::damaged;
  // ZIP_FL_ENCRYPTED makes libzip hand over the stored bytes, neither decrypted nor inflated.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> raw(zip_fopen_index(za, entry.index, ZIP_FL_ENCRYPTED),
                                                          &zip_fclose);
  if (!raw) return result_of(zip_error_code_zip(zip_get_error(za)));
  Keys keys(password);
  std::array<unsigned char, kHeaderSize> header{};
  if (!read_exact(raw.get(), header.data(), header.size())) return ZipResult::damaged;
  keys.decrypt(header.data(), header.size());
  if (!header_checks(header.back(), entry)) return ZipResult::wrong_password;

  std::uint32_t crc = 0;
  // The CRC covers plain data after inflating. Output keeps only a reference to this sink, so it
  // must be declared before output and outlive it.
  Sink checked = [&](const char* data, std::size_t size) {
    crc = crc32_of(crc, data, size);
    return sink(data, size);
  };
  std::uint64_t left = entry.comp_size - kHeaderSize;
  Output output(entry.comp_method, checked, entry.size, left);
  if (!output.ready()) return ZipResult::damaged;
  auto* data = reinterpret_cast<unsigned char*>(buffer.data());
  // The buffer must not be empty, or `left` would never shrink.
  while (left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (!read_exact(raw.get(), data, n)) return ZipResult::damaged;
    keys.decrypt(data, n);
    if (auto r = output.put(data, n); r != ZipResult::ok) return r;
    left -= n;
  }
  // finish may still deliver data, and for an entry inflated whole it delivers everything, so the
  // CRC is compared only afterwards. By then the sink has received the bytes; a caller must
  // discard them when the result is not ok.
  if (auto r = output.finish(); r != ZipResult::ok) return r;
  // A wrong password that passed the one-byte check ends here.
  return crc == entry.crc ? ZipResult::ok : ZipResult::damaged;
}

RawEntry RawEntry::of(const zip_stat_t& st) {
  return RawEntry{st.index, st.size, st.comp_size, st.comp_method, st.encryption_method, st.crc,
                  (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0};
}

bool needs_raw_read(const zip_stat_t& st) {
  constexpr auto needed = ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE;
  // The raw readers depend on these fields, so an entry lacking one is left to libzip.
  if ((st.valid & needed) != needed) return false;
  // Output passes on anything but deflate unchanged, so other compression methods must not get
  // that far.
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return false;
  if (st.encryption_method == ZIP_EM_TRAD_PKWARE) return true;
  return is_aes(st.encryption_method);
}

ZipResult read_raw_entry(zip_t* za, const RawEntry& entry, const char* password, std::vector<char>& buffer,
                         const Sink& sink) {
  if (entry.encryption_method == ZIP_EM_TRAD_PKWARE) return read_pkware_entry(za, entry, password, buffer, sink);
  // Other encryption methods also land here, and read_aes_entry answers not_supported for them.
  return read_aes_entry(za, entry, password, buffer, sink);
}

}  // namespace keldora::updater::zipwork
