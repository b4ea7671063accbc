// Digests and signatures against the OpenSSL tool as the oracle, on real files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/criptografia/f_criptografia.h"
#include "helpers/run_program.h"
#include "platform/text/text.h"
#include "support/test_session.h"

// POSIX leaves this declaration to the program; posix_spawn below passes it on so that the helper
// inherits the environment.
extern char** environ;

using namespace keldora;
using framework::f_criptografia;
using keldora::testing::read_file;
using keldora::testing::run_program;
using keldora::testing::TestSession;
using keldora::testing::write_file;
using platform::text::lit;
namespace fs = std::filesystem;

namespace {

// Takes what follows the first equals sign, without outer blanks and line ends: "Modulus=AB12\n"
// gives "AB12". With no equals sign find returns npos, npos + 1 wraps to 0, and the whole line is
// used.
std::string after_equals(const std::string& line) {
  auto s = line.substr(line.find('=') + 1);
  s.erase(0, s.find_first_not_of(" "));
  s.erase(s.find_last_not_of(" \r\n") + 1);
  return s;
}

// Two digits make one byte, so "4541" becomes "EA". An odd digit at the end is ignored, and
// std::stoi throws when a pair does not start with a hexadecimal digit.
std::string unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Sorted, because a directory is listed in no fixed order and the tests compare the whole list.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A session whose signing key was made by the OpenSSL tool, kept outside the current folder.
struct Signing : ::testing::Test {
  keldora::testing::ScratchFolder keys;
  fs::path key = keys / "chave.pem";
  fs::path pub = keys / "publica.pem";
  TestSession t;
  f_criptografia c;
  // Members are initialised in the order of their declaration, so this one must stay after t, just
  // as key and pub must stay after keys.
  fs::path here = t.folder.path();

  void SetUp() override {
    // A key of 1024 bits gives signatures of 128 bytes, hence the 256 hexadecimal digits expected
    // throughout. The option -traditional fixes the PEM form that is later compared byte for byte.
    ASSERT_EQ(run_program({"openssl", "genrsa", "-traditional", "-out", key.string(), "1024"}), 0);
    ASSERT_EQ(run_program({"openssl", "rsa", "-in", key.string(), "-pubout", "-out", pub.string()}), 0);
    t.session.settings().set("criptografia", "chavePrivada", key.string());
    t.session.variables().assign("pUsuario", platform::Value(" Joao da Silva "));
  }

  // Returns the texts of the boxes shown since the last clear, oldest first; a test that checks
  // several failures clears in between.
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& b : t.ui().boxes()) texts.push_back(b.text);
    return texts;
  }

  // True when the OpenSSL tool accepts the signature of `content` with the public key.
  bool verifies(const std::string& content, const std::string& signature_hex) {
    // The tool wants the signature as raw bytes, not digits. Both files go to the key folder, so
    // the listings of the working folder stay undisturbed.
    write_file(keys / "content", content);
    write_file(keys / "signature", unhex(signature_hex));
    return run_program({"openssl", "dgst", "-md5", "-verify", pub.string(), "-signature", (keys / "signature").string(),
                (keys / "content").string()}) == 0;
  }
};

const std::string kAnnex = "E2012345678901234MARCA          \r\nE3000000001\r\nE9FIM\r\n";

}  // namespace

TEST_F(Signing, EadRecordVerifiesWithTheToolAndLeavesNoKeyBehind) {
  write_file(here / "ANEXO.ANX", kAnnex);
  // The reference signature is made before the record is inserted, because the signature covers
  // the content without its own EAD line.
  ASSERT_EQ(run_program({"openssl", "dgst", "-md5", "-sign", key.string(), "-hex", (here / "ANEXO.ANX").string()},
                keys / "tool.out"),
            0);
  std::string tool_signature = after_equals(read_file(keys / "tool.out"));

  EXPECT_EQ(c.assinaturaDigital(t.session, "ANEXO.ANX"), tool_signature);
  ASSERT_TRUE(c.insereRegistroEAD(t.session, "anexo.anx"));  // names resolve ignoring case
  std::string signed_file = read_file(here / "ANEXO.ANX");
  // The record adds 3 letters, 256 digits and a line end of 2 bytes, 261 in all.
  ASSERT_EQ(signed_file.size(), kAnnex.size() + 3 + 256 + 2);
  EXPECT_EQ(signed_file.substr(0, kAnnex.size()), kAnnex);
  EXPECT_EQ(signed_file.substr(kAnnex.size(), 3), "EAD");
  std::string signature = signed_file.substr(kAnnex.size() + 3, 256);
  EXPECT_EQ(signature, tool_signature);
  EXPECT_EQ(signed_file.substr(signed_file.size() - 2), "\r\n");
  EXPECT_TRUE(verifies(kAnnex, signature));
  // The counter-check: one more byte must be refused, which shows that verifies does not simply
  // accept everything.
  EXPECT_FALSE(verifies(kAnnex + "x", signature));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(names_in(here), std::vector<std::string>{"ANEXO.ANX"});
}

TEST_F(Signing, SeparateEadFileBesideTheSignedOne) {
  write_file(here / "ESTOQUE.001", kAnnex);
  // The name is given with quotes around it, which must not become part of the file name. The
  // result takes the same name with the extension TXT.
  ASSERT_TRUE(c.geraTXTRegistroEAD(t.session, "\"ESTOQUE.001\""));
  std::string ead = read_file(here / "ESTOQUE.TXT");
  // Unlike the record appended to a file, the separate one has no line end: 259 bytes.
  ASSERT_EQ(ead.size(), 3u + 256u);
  EXPECT_EQ(ead.substr(0, 3), "EAD");
  EXPECT_TRUE(verifies(kAnnex, ead.substr(3)));
  EXPECT_EQ(read_file(here / "ESTOQUE.001"), kAnnex);

  // A file named .TXT itself would be replaced by its signature: refused, the file kept.
  write_file(here / "MOVIMENTO.TXT", kAnnex);
  EXPECT_FALSE(c.geraTXTRegistroEAD(t.session, "MOVIMENTO.TXT"));
  EXPECT_EQ(read_file(here / "MOVIMENTO.TXT"), kAnnex);
  EXPECT_EQ(names_in(here), (std::vector<std::string>{"ESTOQUE.001", "ESTOQUE.TXT", "MOVIMENTO.TXT"}));
}

TEST_F(Signing, FailuresShowTheirMessageAndChangeNothing) {
  // Missing file, with and without a name.
  EXPECT_FALSE(c.insereRegistroEAD(t.session, "FALTA.ANX"));
  EXPECT_EQ(c.assinaturaDigital(t.session, ""), "");
  EXPECT_EQ(messages(), (std::vector<std::string>{lit("Arquivo \"FALTA.ANX\" não encontrado."),
                                                  lit("Arquivo não encontrado.")}));
  EXPECT_TRUE(names_in(here).empty());
  t.ui().clear();

  // Held by another terminal: the file cannot be opened, and stays as it was.
  write_file(here / "ANEXO.ANX", kAnnex);
  // Two files serve as signals between the processes: the helper creates ready once it holds the
  // file, and the test creates release to let it go.
  fs::path release = keys / "release", ready = keys / "ready";
  pid_t holder = -1;
  std::vector<std::string> argv{KELDORA_BINARY_DIR "/helpers/keldora_hold_file", "unbuffered",
                                (here / "ANEXO.ANX").string(), release.string(), ready.string()};
  // The pointers lead into the strings of argv, so argv must not change or go away before the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&holder, args[0], nullptr, nullptr, args.data(), environ), 0);
  // Waits up to 2000 times 5 ms, ten seconds, for the helper; going on earlier could find the file
  // still free and fail at random.
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(ready));
  EXPECT_FALSE(c.insereRegistroEAD(t.session, "ANEXO.ANX"));
  write_file(release, "");
  int status = 0;
  // Waiting for the helper to end ensures that the lock is gone, so the next failure comes from
  // the permissions alone.
  waitpid(holder, &status, 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{lit("Arquivo não pode ser aberto."),
                                                  lit("Não foi inserido o registro EAD no arquivo.")}));
  EXPECT_EQ(read_file(here / "ANEXO.ANX"), kAnnex);
  t.ui().clear();

  // Read-only, whoever runs the program (the tests run as root too): it does not open.
  fs::permissions(here / "ANEXO.ANX", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(c.insereRegistroEAD(t.session, "ANEXO.ANX"));
  EXPECT_EQ(messages(), (std::vector<std::string>{lit("Arquivo não pode ser aberto."),
                                                  lit("Não foi inserido o registro EAD no arquivo.")}));
  EXPECT_EQ(read_file(here / "ANEXO.ANX"), kAnnex);
  // Makes the file writable again, so that in the last part only the missing key can be the cause.
  fs::permissions(here / "ANEXO.ANX", fs::perms::owner_write, fs::perm_options::add);
  t.ui().clear();

  // No key configured.
  t.session.settings().set("criptografia", "chavePrivada", "");
  EXPECT_FALSE(c.insereRegistroEAD(t.session, "ANEXO.ANX"));
  EXPECT_EQ(c.modulo(t.session), "");
  EXPECT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages().back(), lit("Não foi inserido o registro EAD no arquivo."));
  EXPECT_EQ(read_file(here / "ANEXO.ANX"), kAnnex);
  EXPECT_EQ(names_in(here), std::vector<std::string>{"ANEXO.ANX"});
}

TEST_F(Signing, AFullDiskLeavesEveryFileAsItWas) {
  write_file(here / "ANEXO.ANX", kAnnex);
  write_file(here / "ANEXO.TXT", "EAD-old");
  // A child process whose files may not grow past 100 bytes: the record fits only in part.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored above because its default action would kill the process; ignored, the
    // oversized write returns an error that the code can handle. Both the 261 bytes of the record
    // and the 259 of the separate file exceed the limit.
    rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool inserted = c.insereRegistroEAD(t.session, "ANEXO.ANX");
    bool separate = c.geraTXTRegistroEAD(t.session, "ANEXO.ANX");
    // The boxes shown in the child exist only in its own memory, so they are compared here and the
    // verdict is passed on as the exit code.
    auto shown = messages();
    bool told = shown == std::vector<std::string>{lit("Não foi inserido o registro EAD no arquivo."),
                                                  lit("Não foi possível o registro EAD no arquivo.")};
    ::_exit(!inserted && !separate && told ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(here / "ANEXO.ANX"), kAnnex);
  // The older TXT must survive as well, so it may be replaced only after the new content has been
  // written completely.
  EXPECT_EQ(read_file(here / "ANEXO.TXT"), "EAD-old");
  EXPECT_EQ(names_in(here), (std::vector<std::string>{"ANEXO.ANX", "ANEXO.TXT"}));
}

TEST_F(Signing, KeyFilesAndModulusMatchTheTool) {
  ASSERT_EQ(run_program({"openssl", "rsa", "-in", key.string(), "-modulus", "-noout"}, keys / "modulus"), 0);
  std::string modulus = after_equals(read_file(keys / "modulus"));
  EXPECT_EQ(modulus.size(), 256u);
  EXPECT_EQ(c.modulo(t.session), modulus);

  ASSERT_TRUE(c.criaArquivoChavePrivada(t.session, "CHAVE.PEM"));
  EXPECT_EQ(read_file(here / "CHAVE.PEM"), read_file(key));
  struct stat st{};
  ASSERT_EQ(stat((here / "CHAVE.PEM").c_str(), &st), 0);
  // The mask drops the file type bits. A private key may be readable and writable by its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The public key is derived from the private key file named in the last argument, here the copy
  // just made, and must equal the one the tool derived.
  ASSERT_TRUE(c.criaArquivoChavePublica(t.session, "PUBLICA.PEM", "CHAVE.PEM"));
  EXPECT_EQ(read_file(here / "PUBLICA.PEM"), read_file(pub));

  t.ui().clear();
  EXPECT_FALSE(c.criaArquivoChavePrivada(t.session, ""));
  EXPECT_FALSE(c.criaArquivoChavePublica(t.session, "OUTRA.PEM", "NENHUMA.PEM"));
  EXPECT_FALSE(c.criaArquivoChavePublica(t.session, "", "CHAVE.PEM"));
  // The three refusals in the order of the calls: an empty target name, a private key file that
  // does not exist, and again an empty target name.
  EXPECT_EQ(messages(), (std::vector<std::string>{lit("Nome de arquivo inválido."),
                                                  lit("Arquivo da chave privada não encontrado."),
                                                  lit("Nome de arquivo inválido.")}));
  EXPECT_FALSE(fs::exists(here / "OUTRA.PEM"));
}

TEST_F(Signing, Md5MatchesMd5sumAndLeavesTheToolsLine) {
  std::string content(300000, '\0');
  // The values run through 0 to 250 and repeat every 251 bytes, so zeros, line ends and high bytes
  // all occur; reading the file as text would change the digest.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  write_file(here / "TABELA.DBF", content);
  ASSERT_EQ(run_program({"md5sum", (here / "TABELA.DBF").string()}, keys / "md5sum"), 0);
  std::string expected = read_file(keys / "md5sum").substr(0, 32);

  EXPECT_EQ(c.md5(t.session, "TABELA.DBF", "SAIDA.MD5"), expected);
  EXPECT_EQ(read_file(here / "SAIDA.MD5"), "MD5(TABELA.DBF)= " + expected + "\n");

  EXPECT_EQ(c.md5(t.session, "TABELA.DBF"), expected);
  EXPECT_EQ(c.md5Sistema(t.session, "TABELA.DBF"), expected);
  // The two calls without an output name each leave a temporary file behind, recognised by its
  // ending. The result named by the caller does not count among them.
  std::vector<std::string> temporaries;
  for (const auto& name : names_in(here))
    if (name.size() > 8 && name.substr(name.size() - 8) == "_md5.for") temporaries.push_back(name);
  ASSERT_EQ(temporaries.size(), 2u);
  // Sorted by length because part of each name is not predictable. The shorter has 3 + 8 + 8
  // characters and no user name; the longer has 16 + 8 + 8 and contains the user's name with
  // underscores for blanks.
  std::sort(temporaries.begin(), temporaries.end(), [](auto& a, auto& b) { return a.size() < b.size(); });
  EXPECT_EQ(temporaries[0].size(), 3 + 8 + 8u);
  EXPECT_EQ(temporaries[0].substr(0, 3), "___");
  EXPECT_EQ(temporaries[1].substr(0, 16), "__Joao_da_Silva_");
  EXPECT_EQ(temporaries[1].size(), 16 + 8 + 8u);

  // A user name cannot move the temporary file out of the current folder.
  t.session.variables().assign("pUsuario", platform::Value("..\\..\\x/y"));
  EXPECT_EQ(c.md5(t.session, "TABELA.DBF"), expected);
  // The table, the named result, the two earlier temporary files and a third one make five, so the
  // new file was created in this folder despite the path signs in the user name.
  EXPECT_EQ(names_in(here).size(), 5u);

  EXPECT_EQ(c.md5(t.session, "NADA.DBF"), "");
  EXPECT_EQ(messages(), std::vector<std::string>{lit("Arquivo \"NADA.DBF\" não encontrado.")});
}
