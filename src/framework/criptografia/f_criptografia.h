#pragma once
// The suite's small cryptographic services: the reversible two-digit encoding of passwords and
// fiscal-printer serial numbers, MD5 digests of files, the number scrambler, and the EAD
// signature of fiscal files (RSA PKCS #1 v1.5 over the MD5 digest of the file's bytes), all in
// process on libcrypto. The signing key is the PEM file named by the setting
// [criptografia] chavePrivada; it is read for each use and never copied except by
// criaArquivoChavePrivada, whose job that is.
#include <string>
#include <string_view>

#include "framework/base/f_pravix.h"

namespace keldora::framework {

// The addends of the number scrambler: part of every scrambled number stored from now on, so
// they never change. A digit's code plus either stays within two decimal digits.
inline constexpr int kAdendoPar = 23;
inline constexpr int kAdendoImpar = 37;

// The plain two-digit encoding shared by encripta/desenc and the updater's own ENCRIPTA/DESENC:
// two positions per character (codes 100 to 255 as a letter A-P and a digit), and back.
std::string codificaPares(std::string_view texto);
std::string decodificaPares(std::string_view codigo);

class f_criptografia : public f_pravix {
 public:
  std::string class_name() const override { return "f_criptografia"; }

  // Plain form: two positions per character, its code in decimal (a leading blank below 10).
  // Fiscal form (19 or 20 characters without surrounding blanks, or tbEcf): "²", the first four
  // characters encoded, the rest as it is. A code of 100 or more, which two decimal digits cannot
  // hold, is written as a letter A-P for (code - 100) / 10 followed by its last digit ("d" is
  // "A0", "é" is "N3"); desenc reads those pairs back, and no decimal pair looks like one.
  std::string encripta(std::string_view tsSenha, bool tbEcf = false) const;
  std::string desenc(std::string_view tsSenha, bool tbPadrao = false) const;

  // The file's MD5 in 32 lower-case hexadecimal digits, also left in the output file in the
  // line form "MD5(name)= digest" (tsArquivoMd5, or a temporary name in the current folder).
  // Empty after a message when the file is missing or the output cannot be written.
  std::string md5(platform::Session& session, std::string_view tsArquivo, std::string_view tsArquivoMd5 = {});
  std::string md5Sistema(platform::Session& session, std::string_view tsArquivo);

  std::string criptografaNumero(std::string_view tsValor) const;
  std::string descriptografaNumero(std::string_view tsValor) const;

  // The file's signature in hexadecimal, or empty after a message.
  std::string assinaturaDigital(platform::Session& session, std::string_view tsArquivo);
  // Appends "EAD" + signature + CR LF to the file; on a failed write the file is cut back to
  // what it was.
  bool insereRegistroEAD(platform::Session& session, std::string_view tsArquivo);
  // Writes "EAD" + signature into the file named up to the first full stop plus "TXT".
  bool geraTXTRegistroEAD(platform::Session& session, std::string_view tsArquivo);
  // Writes the signing key into the file, readable by its owner only.
  bool criaArquivoChavePrivada(platform::Session& session, std::string_view tsArquivo);
  bool criaArquivoChavePublica(platform::Session& session, std::string_view tsArquivo,
                               std::string_view tsArquivoChavePrivada);
  // The signing key's modulus in upper-case hexadecimal, or empty.
  std::string modulo(platform::Session& session);

  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;
};

// ENCRIPTA and DESENC of the library: the program-wide poCriptografia's encripta and desenc.
std::string ENCRIPTA(platform::Session& session, std::string_view texto, bool flag = false);
std::string DESENC(platform::Session& session, std::string_view texto, bool flag = false);

// Registers f_criptografia for CREATEOBJECT and ENCRIPTA and DESENC by name (funcoesprincipal).
void register_criptografia(platform::Session& session);

}  // namespace keldora::framework
