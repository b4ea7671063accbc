#include "updater/archive/raw_entry.h"

// The one-block SHA-1 calls of the key derivation below are deprecated in OpenSSL 3 in favour of
// EVP, whose per-call setup is what makes the library's own PBKDF2 slow here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <endian.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "updater/archive/raw_output.h"
#include "updater/archive/zip_work.h"

namespace keldora::updater::zipwork {

namespace {

constexpr std::size_t kVerifierSize = 2;
constexpr std::size_t kAuthSize = 10;
constexpr int kIterations = 1000;

struct Strength {
  std::size_t key = 0;  // bytes of the AES key and of the HMAC key
  std::size_t salt = 0;
  const EVP_CIPHER* cipher = nullptr;
};

Strength strength_of(zip_uint16_t method) {
  switch (method) {
    case ZIP_EM_AES_128: return {16, 8, EVP_aes_128_ecb()};
    case ZIP_EM_AES_192: return {24, 12, EVP_aes_192_ecb()};
    case ZIP_EM_AES_256: return {32, 16, EVP_aes_256_ecb()};
    default: return {};
  }
}

// The format's counter mode: a 128-bit little-endian block counter that starts at 1.
class CounterMode {
 public:
  CounterMode(const EVP_CIPHER* cipher, const unsigned char* key) : ctx_(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {
    ok_ = ctx_ && EVP_EncryptInit_ex(ctx_.get(), cipher, nullptr, key, nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) == 1;
  }
  bool ok() const { return ok_; }
  // XORs the key stream into `data`; every call but the last must be a whole number of blocks.
  bool apply(unsigned char* data, std::size_t size) {
    std::size_t blocks = (size + 15) / 16;
    counters_.resize(blocks * 16);
    stream_.resize(blocks * 16);
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::uint64_t block[2] = {htole64(++counter_), 0};
      std::memcpy(&counters_[b * 16], block, 16);
    }
    int out = 0;
    if (EVP_EncryptUpdate(ctx_.get(), stream_.data(), &out, counters_.data(), static_cast<int>(counters_.size())) != 1)
      return false;
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
      std::uint64_t d[2], k[2];
      std::memcpy(d, data + i, 16);
      std::memcpy(k, &stream_[i], 16);
      d[0] ^= k[0], d[1] ^= k[1];
      std::memcpy(data + i, d, 16);
    }
    for (; i < size; ++i) data[i] ^= stream_[i];
    return true;
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
  bool ok_ = false;
  std::uint64_t counter_ = 0;
  std::vector<unsigned char> counters_, stream_;
};

// PBKDF2 with HMAC-SHA1, as the format derives its keys: 1000 rounds for each entry, each round
// two SHA-1 blocks. The hash states after the key's inner and outer pads are computed once, so
// that a round costs its two blocks and nothing else (the library's PBKDF2 sets its HMAC up anew
// every round, which on a package of small files costs more than decrypting the data).
class Pbkdf2Sha1 {
 public:
  Pbkdf2Sha1(const unsigned char* key, std::size_t size) {
    std::array<unsigned char, SHA_CBLOCK> block{}, pad{};
    if (size > block.size()) SHA1(key, size, block.data());  // a long key is hashed first
    else if (size > 0) std::memcpy(block.data(), key, size);
    for (std::size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x36;
    SHA1_Init(&inner_);
    SHA1_Update(&inner_, pad.data(), pad.size());
    for (std::size_t i = 0; i < block.size(); ++i) pad[i] = block[i] ^ 0x5c;
    SHA1_Init(&outer_);
    SHA1_Update(&outer_, pad.data(), pad.size());
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(pad.data(), pad.size());
  }
  ~Pbkdf2Sha1() {
    OPENSSL_cleanse(block_.data(), block_.size());
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  Pbkdf2Sha1(const Pbkdf2Sha1&) = delete;
  Pbkdf2Sha1& operator=(const Pbkdf2Sha1&) = delete;

  // Fills `out` with `size` bytes derived from `salt` (at most 16 bytes).
  void derive(const unsigned char* salt, std::size_t salt_size, int iterations, unsigned char* out, std::size_t size) {
    std::array<unsigned char, 16 + 4> first{};
    std::memcpy(first.data(), salt, salt_size);
    std::array<unsigned char, SHA_DIGEST_LENGTH> u{}, t{};
    for (std::uint32_t index = 1; size > 0; ++index) {
      for (int i = 0; i < 4; ++i) first[salt_size + i] = static_cast<unsigned char>(index >> (24 - 8 * i));
      mac(first.data(), salt_size + 4, u.data());
      t = u;
      for (int round = 1; round < iterations; ++round) {
        round_mac(u.data());
        for (std::size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
      }
      std::size_t n = std::min(size, t.size());
      std::memcpy(out, t.data(), n);
      out += n, size -= n;
    }
    OPENSSL_cleanse(u.data(), u.size());
    OPENSSL_cleanse(t.data(), t.size());
  }

 private:
  void mac(const unsigned char* data, std::size_t size, unsigned char* out) {
    SHA_CTX c = inner_;
    SHA1_Update(&c, data, size);
    SHA1_Final(out, &c);
    c = outer_;
    SHA1_Update(&c, out, SHA_DIGEST_LENGTH);
    SHA1_Final(out, &c);
    OPENSSL_cleanse(&c, sizeof c);
  }
  // The MAC of a 20-byte value in place: each hash is one block, its padding laid out once.
  void round_mac(unsigned char* value) {
    std::memcpy(block_.data(), value, SHA_DIGEST_LENGTH);
    SHA_CTX c = inner_;
    SHA1_Transform(&c, block_.data());
    put_state(c, block_.data());
    c = outer_;
    SHA1_Transform(&c, block_.data());
    put_state(c, value);
    OPENSSL_cleanse(&c, sizeof c);
  }
  static void put_state(const SHA_CTX& c, unsigned char* out) {
    const SHA_LONG h[] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    for (int i = 0; i < 5; ++i)
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(h[i] >> (24 - 8 * b));
  }
  // A 20-byte message after a 64-byte pad: the message, the bit 1, zeros, and its 672 bits.
  static std::array<unsigned char, SHA_CBLOCK> padded_block() {
    std::array<unsigned char, SHA_CBLOCK> b{};
    b[SHA_DIGEST_LENGTH] = 0x80;
    b[SHA_CBLOCK - 2] = (SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8 >> 8;
    b[SHA_CBLOCK - 1] = ((SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8) & 0xFF;
    return b;
  }
  SHA_CTX inner_{}, outer_{};
  std::array<unsigned char, SHA_CBLOCK> block_ = padded_block();
};

class HmacSha1 {
 public:
  explicit HmacSha1(const unsigned char* key, std::size_t size)
      : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free), ctx_(nullptr, &EVP_MAC_CTX_free) {
    if (!mac_) return;
    ctx_.reset(EVP_MAC_CTX_new(mac_.get()));
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    ok_ = ctx_ && EVP_MAC_init(ctx_.get(), key, size, params) == 1;
  }
  bool ok() const { return ok_; }
  bool update(const unsigned char* data, std::size_t size) { return EVP_MAC_update(ctx_.get(), data, size) == 1; }
  bool final(std::array<unsigned char, 20>& out) {
    std::size_t n = 0;
    return EVP_MAC_final(ctx_.get(), out.data(), &n, out.size()) == 1 && n == out.size();
  }

 private:
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac_;
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx_;
  bool ok_ = false;
};

}  // namespace

bool is_aes(zip_uint16_t encryption_method) { return strength_of(encryption_method).key != 0; }

ZipResult read_aes_entry(zip_t* za, const RawEntry& entry, const char* password, std::vector<char>& buffer,
                         const Sink& sink) {
  Strength s = strength_of(entry.encryption_method);
  if (!s.key) return ZipResult::not_supported;
  if (!password) return ZipResult::wrong_password;
  if (entry.comp_method != ZIP_CM_STORE && entry.comp_method != ZIP_CM_DEFLATE) return ZipResult::not_supported;
  if (entry.comp_size < s.salt + kVerifierSize + kAuthSize) return ZipResult::damaged;
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> raw(zip_fopen_index(za, entry.index, ZIP_FL_ENCRYPTED),
                                                          &zip_fclose);
  if (!raw) return result_of(zip_error_code_zip(zip_get_error(za)));

  std::array<unsigned char, 16 + kVerifierSize> header{};
  if (!read_exact(raw.get(), header.data(), s.salt + kVerifierSize)) return ZipResult::damaged;
  std::array<unsigned char, 2 * 32 + kVerifierSize> keys{};
  std::size_t key_bytes = 2 * s.key + kVerifierSize;
  Pbkdf2Sha1(reinterpret_cast<const unsigned char*>(password), std::strlen(password))
      .derive(header.data(), s.salt, kIterations, keys.data(), key_bytes);
  if (CRYPTO_memcmp(keys.data() + 2 * s.key, header.data() + s.salt, kVerifierSize) != 0)
    return ZipResult::wrong_password;

  CounterMode ctr(s.cipher, keys.data());
  HmacSha1 hmac(keys.data() + s.key, s.key);
  OPENSSL_cleanse(keys.data(), keys.size());
  // The format's first version also stores the CRC of the plain data; the second leaves it 0.
  std::uint32_t crc = 0;
  const bool check_crc = entry.crc != 0;
  Sink checked = [&](const char* data, std::size_t size) {
    crc = crc32_of(crc, data, size);
    return sink(data, size);
  };
  std::uint64_t left = entry.comp_size - s.salt - kVerifierSize - kAuthSize;
  Output output(entry.comp_method, *(check_crc ? &checked : &sink), entry.size, left);
  if (!ctr.ok() || !hmac.ok() || !output.ready()) return ZipResult::damaged;

  auto* data = reinterpret_cast<unsigned char*>(buffer.data());
  const std::size_t chunk = buffer.size() & ~std::size_t{15};
  while (left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
    if (!read_exact(raw.get(), data, n) || !hmac.update(data, n) || !ctr.apply(data, n)) return ZipResult::damaged;
    if (auto r = output.put(data, n); r != ZipResult::ok) return r;
    left -= n;
  }
  std::array<unsigned char, kAuthSize> stored{};
  std::array<unsigned char, 20> computed{};
  if (!read_exact(raw.get(), stored.data(), kAuthSize) || !hmac.final(computed) ||
      CRYPTO_memcmp(stored.data(), computed.data(), kAuthSize) != 0)
    return ZipResult::damaged;
  if (auto r = output.finish(); r != ZipResult::ok) return r;
  return !check_crc || crc == entry.crc ? ZipResult::ok : ZipResult::damaged;
}

}  // namespace keldora::updater::zipwork
