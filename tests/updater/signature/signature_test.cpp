// Ed25519 package signatures against the openssl tool: each side verifies what the other signed,
// and every way a package or its signature can be wrong is refused with its own reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/test_session.h"
#include "updater/signature/package_signature.h"

namespace keldora::testing {
namespace {

namespace signature = updater::signature;
using signature::Problem;

// Runs a command with its output thrown away, so a test judges by the exit status alone; 0 means
// success. The openssl tool must be on the path.
int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Quotes a path for the shell so that spaces do not split it; the path must have no single quote
// of its own.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

struct Keys {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  ScratchFolder folder;
  fs::path priv = folder / "priv.pem", pub = folder / "pub.pem";
  fs::path other_pub = folder / "other_pub.pem", rsa_priv = folder / "rsa.pem", rsa_pub = folder / "rsa_pub.pem";
  // Makes two Ed25519 pairs and an RSA one. Each public key is derived from its private key, so
  // the order within a pair matters.
  Keys() {
    fs::path other = folder / "other.pem";
    EXPECT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + q(priv)), 0);
    EXPECT_EQ(sh("openssl pkey -in " + q(priv) + " -pubout -out " + q(pub)), 0);
    EXPECT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + q(other)), 0);
    EXPECT_EQ(sh("openssl pkey -in " + q(other) + " -pubout -out " + q(other_pub)), 0);
    EXPECT_EQ(sh("openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:2048 -out " + q(rsa_priv)), 0);
    EXPECT_EQ(sh("openssl pkey -in " + q(rsa_priv) + " -pubout -out " + q(rsa_pub)), 0);
  }
};

// The keys are made at the first call and shared by the tests after it, which saves making an RSA
// key each time. A failure in openssl is reported in whichever test called first.
Keys& keys() {
  static Keys k;
  return k;
}

std::string package_bytes() {
  std::string bytes = "PK\x03\x04 um pacote de atualização ";
  // Cut to one byte, i * 7 runs through all 256 values, as 7 and 256 share no factor: 0, 7, 14 and
  // so on, with 37 giving 259, stored as 3. Zero bytes and line ends therefore occur in the
  // package and must be signed like the rest.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
  return bytes;
}

TEST(PackageSignature, EachSideVerifiesWhatTheOtherSigned) {
  ScratchFolder f;
  const fs::path package = f / "V_Escritorio.zip";
  write_file(package, package_bytes());

  // With -rawin the tool takes the package itself as the message, not a digest made beforehand.
  ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -inkey " + q(keys().priv) + " -in " + q(package) + " -out " +
               q(f / "V_Escritorio.zip.sig")),
            0);
  EXPECT_EQ(signature::verify(package, f / "V_Escritorio.zip.sig", keys().pub), Problem::none);

  // Without this, the file found afterwards could still be the one from openssl.
  fs::remove(f / "V_Escritorio.zip.sig");
  auto written = signature::sign(package, keys().priv);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, f / "V_Escritorio.zip.sig");
  EXPECT_EQ(sh("openssl pkeyutl -verify -rawin -pubin -inkey " + q(keys().pub) + " -in " + q(package) + " -sigfile " +
               q(*written)),
            0);
  // Ed25519 is deterministic: both sides write the same 64 bytes.
  ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -inkey " + q(keys().priv) + " -in " + q(package) + " -out " + q(f / "oracle.sig")), 0);
  EXPECT_EQ(read_file(*written), read_file(f / "oracle.sig"));
  EXPECT_EQ(read_file(*written).size(), 64u);
  // Only the signature was written beside the package: the key is read where it is.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.path())) ++files;
  // The three are the package, its .sig and oracle.sig.
  EXPECT_EQ(files, 3);
}

TEST(PackageSignature, EveryWrongPackageSignatureOrKeyIsRefused) {
  ScratchFolder f;
  const std::string bytes = package_bytes();
  write_file(f / "pacote.zip", bytes);
  write_file(f / "outro.zip", bytes + "x");
  ASSERT_TRUE(signature::sign(f / "pacote.zip", keys().priv));
  ASSERT_TRUE(signature::sign(f / "outro.zip", keys().priv));
  const std::string good = read_file(f / "pacote.zip.sig");
  std::string one_byte = bytes;
  // Changes one bit in the middle and keeps the length, so the size cannot give the change away.
  one_byte[bytes.size() / 2] ^= 0x01;
  std::string flipped_signature = good;
  flipped_signature[10] ^= 0x80;

  struct Case {
    const char* what;
    std::string package;                 // the package's bytes
    // None and an empty string are different cases: no file gives missing_signature, a file of 0
    // bytes gives damaged_signature.
    std::optional<std::string> signature; // the signature file; none: missing
    fs::path key;
    Problem expected;
  };
  // The length is what parts the reasons: 0, 63 or 65 bytes are damaged_signature, while 64 bytes
  // that do not fit the package or the key are a mismatch. A key file that is absent or of another
  // kind is bad_public_key even though the signature is good.
  const Case cases[] = {
      {"the package as signed", bytes, good, keys().pub, Problem::none},
      {"one byte of the package changed", one_byte, good, keys().pub, Problem::mismatch},
      {"one byte more", bytes + '\0', good, keys().pub, Problem::mismatch},
      {"the signature of another package", bytes, read_file(f / "outro.zip.sig"), keys().pub, Problem::mismatch},
      {"a signature with one bit changed", bytes, flipped_signature, keys().pub, Problem::mismatch},
      {"no signature file", bytes, std::nullopt, keys().pub, Problem::missing_signature},
      {"an empty signature file", bytes, std::string(), keys().pub, Problem::damaged_signature},
      {"a signature cut short", bytes, good.substr(0, 63), keys().pub, Problem::damaged_signature},
      {"a signature with a line end added", bytes, good + "\n", keys().pub, Problem::damaged_signature},
      {"the other vendor's key", bytes, good, keys().other_pub, Problem::mismatch},
      {"an RSA public key", bytes, good, keys().rsa_pub, Problem::bad_public_key},
      {"the private key in place of the public one", bytes, good, keys().priv, Problem::bad_public_key},
      {"no key file", bytes, good, f / "nada.pem", Problem::bad_public_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(f / "V_Escritorio.zip", c.package);
    // Removes what the case before left, or the case without a signature would find one. On the
    // first pass there is nothing to remove, which fs::remove accepts.
    fs::remove(f / "V_Escritorio.zip.sig");
    if (c.signature) write_file(f / "V_Escritorio.zip.sig", *c.signature);
    EXPECT_EQ(signature::verify(f / "V_Escritorio.zip", f / "V_Escritorio.zip.sig", c.key), c.expected);
    // The oracle agrees whenever there is a signature to check.
    if (c.signature && c.expected != Problem::bad_public_key && c.signature->size() == 64) {
      // openssl only says yes or no, so the comparison is whether both accept, not why they
      // refuse.
      EXPECT_EQ(sh("openssl pkeyutl -verify -rawin -pubin -inkey " + q(c.key) + " -in " + q(f / "V_Escritorio.zip") +
                   " -sigfile " + q(f / "V_Escritorio.zip.sig")) == 0,
                c.expected == Problem::none);
    }
  }
}

TEST(PackageSignature, SigningRefusesAKeyThatIsNotEd25519AndNeverShowsIt) {
  ScratchFolder f;
  write_file(f / "pacote.zip", package_bytes());
  // An RSA private key, the public half of an Ed25519 pair, and a file that does not exist.
  for (const fs::path& key : {keys().rsa_priv, keys().pub, f / "nada.pem"}) {
    auto written = signature::sign(f / "pacote.zip", key);
    ASSERT_FALSE(written) << key;
    EXPECT_NE(written.error().message.find(key.filename().string()), std::string::npos);
    // The message may name the key file but not quote it: "BEGIN" is in the first line of a PEM
    // file, so finding it would mean that key text got out.
    EXPECT_EQ(written.error().message.find("BEGIN"), std::string::npos);
    // A refused signing must leave no .sig behind that could be taken for a result.
    EXPECT_FALSE(fs::exists(f / "pacote.zip.sig"));
  }
  EXPECT_FALSE(signature::sign(f / "nada.zip", keys().priv));
}

TEST(PackageSignature, SettingAndDigest) {
  auto settings = platform::Settings::parse("[versao]\nchavePublica = chaves/fornecedor.pem\n", "x");
  ASSERT_TRUE(settings);
  EXPECT_EQ(signature::public_key_file(*settings), fs::path("chaves/fornecedor.pem"));
  // A value of blanks counts as not set, just like a missing one, and gives no path.
  EXPECT_FALSE(signature::public_key_file(*platform::Settings::parse("[versao]\nchavePublica =  \n")));
  EXPECT_FALSE(signature::public_key_file(platform::Settings{}));

  ScratchFolder f;
  write_file(f / "abc", "abc");
  // The SHA-256 of "abc" from its standard's examples.
  EXPECT_EQ(*signature::sha256_file(f / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that cannot be read gives no digest, rather than the digest of empty content.
  EXPECT_FALSE(signature::sha256_file(f / "nada"));
}

}  // namespace
}  // namespace keldora::testing
