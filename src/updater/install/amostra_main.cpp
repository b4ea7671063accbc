// keldora_amostra ROOT: writes a sample store under ROOT for the demonstration: drive C with the
// installation folder LOJA (the suite's executables, CAMINHO.MEM), the data folder DADOS (tables,
// a customised report) and the Windows folder, and the contents of two update packages under
// ROOT/pacote1 and ROOT/pacote2 (each with its executables' size records), which the caller zips
// with the package password.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/mem/mem.h"

namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders and replaces a file already there. Binary mode keeps the
// bytes as given, and the execute bit lets the shell scripts that stand for programs be started.
void put(const fs::path& file, const std::string& bytes, bool program = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  if (program) ::chmod(file.c_str(), 0755);
}

// A stand-in for one of the suite's programs: it notes in its folder that it was started.
std::string program(const std::string& name, const std::string& version) {
  // The log name is relative, so the line is appended in the working directory the script was
  // started with.
  return "#!/bin/sh\necho \"" + name + " " + version + " iniciado\" >> iniciados.txt\n";
}

// A name may have at most 10 characters, because the type is written at byte 11 of the descriptor,
// and the length has to fit in one byte.
struct Field { std::string name; char type; int length; int decimals; };

// A dBase III table with the given character and numeric fields.
std::string dbf(const std::vector<Field>& fields, const std::vector<std::vector<std::string>>& rows) {
  // Starts at 1 for the deletion mark before each record: CADPRO's widths 6, 30 and 10 give 47
  // bytes.
  int record = 1;
  for (const auto& f : fields) record += f.length;
  // The fixed part, one 32-byte descriptor per field and the closing carriage return: three fields
  // give 32 + 96 + 1 = 129, the offset of the first record.
  int header = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  // The date in the header is fixed, not read from the clock, so the same fields and rows give the
  // same bytes on each run.
  out[0] = 0x03, out[1] = 126, out[2] = 12, out[3] = 21;
  // Writes the lowest byte first: a header of 129 bytes is stored as 0x81 0x00.
  auto le = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
  };
  le(4, static_cast<std::uint32_t>(rows.size()), 4);
  le(8, static_cast<std::uint32_t>(header), 2);
  le(10, static_cast<std::uint32_t>(record), 2);
  out[29] = 0x03;
  for (const auto& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type, d[16] = static_cast<char>(f.length), d[17] = static_cast<char>(f.decimals);
    out += d;
  }
  out += '\r';
  for (const auto& row : rows) {
    // A blank deletion mark means the record is live.
    out += ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Longer values are cut to the field's width, so the padding length cannot go below zero.
      // Numbers are padded on the left and text on the right: "24.90" in a width of 10 gets five
      // blanks before it. Each row needs a value for every field.
      std::string v = row[i].substr(0, static_cast<std::size_t>(fields[i].length));
      std::string pad(static_cast<std::size_t>(fields[i].length) - v.size(), ' ');
      out += fields[i].type == 'N' ? pad + v : v + pad;
    }
  }
  out += '\x1A';
  return out;
}

void package(const fs::path& folder, const std::string& version) {
  std::string exe = program("Escritorio", version);
  put(folder / "Escritorio.exe", exe, true);
  // The installer compares this decimal size with the unpacked executable, so it must be taken
  // from the very bytes written above.
  put(folder / "Escritorio.LOG", std::to_string(exe.size()) + "\r\n");
  // The same name as the customised report in the store's DADOS folder but other contents, so an
  // update meets a file that differs from its own.
  put(folder / "RELVENDAS.FRX", "relatório de vendas padrão " + version);
  put(folder / "RELVENDAS.FRT", "memo padrão " + version);
  put(folder / "RELCAIXA_PADRAO.FRX", "caixa padrão " + version);
  put(folder / "RELCAIXA_PADRAO.FRT", "memo do caixa " + version);
  put(folder / "CREDIARIONFCE.FRX", "crediário NFC-e " + version);
  put(folder / "CREDIARIONFCE.FRT", "memo");
  put(folder / "Sistema.dll", "biblioteca " + version);
  put(folder / "CONEXAO.EXE", program("Conexao", version), true);
  put(folder / "ALTERACOES.TXT", "Novidades da versão " + version + "\n");
  put(folder / "ConfiguraFiscal.exe", program("ConfiguraFiscal", version), true);
  put(folder / "EntityFramework.dll", "ef " + version);
  put(folder / "logo.jpg", "jpg " + version);
  put(folder / "PRODUTOS.DBF", dbf({{"CODIGO", 'C', 6, 0}, {"DESCRICAO", 'C', 30, 0}}, {{"900001", "Produto de exemplo"}}));
}

}  // namespace

// Returns 2 for wrong usage, 1 when CAMINHO.MEM cannot be written and 0 at the end. ROOT is not
// emptied first: files of the same names are replaced and others stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: keldora_amostra PASTA\n";
    return 2;
  }
  fs::path root = argv[1];
  fs::path c = root / "C", loja = c / "LOJA", dados = c / "DADOS";
  // An older version text than in both packages, so the two updates can be applied one after the
  // other and told apart in iniciados.txt.
  put(loja / "Escritorio.exe", program("Escritorio", "2026.1"), true);
  // The stored path is the Windows name of the dados folder; drive C is the folder C under ROOT,
  // so the two must be changed together.
  auto mem = keldora::platform::mem::write_file(loja / "CAMINHO.MEM", {{"mcaminho", keldora::platform::Value("C:\\DADOS\\")}});
  if (!mem) {
    std::cerr << mem.error().message << "\n";
    return 1;
  }
  put(dados / "CADPRO.DBF", dbf({{"CODIGO", 'C', 6, 0}, {"DESCRICAO", 'C', 30, 0}, {"PRECO", 'N', 10, 2}},
                                {{"000001", "Arroz 5 kg", "24.90"}, {"000002", "Feijao 1 kg", "8.75"},
                                 {"000003", "Cafe 500 g", "15.40"}}));
  put(dados / "CADVEN.DBF", dbf({{"NUMERO", 'N', 8, 0}, {"CLIENTE", 'C', 30, 0}, {"TOTAL", 'N', 12, 2}},
                                {{"1", "Consumidor", "49.80"}, {"2", "Mercearia Central", "120.00"}}));
  put(dados / "RELVENDAS.FRX", "relatório de vendas personalizado pelo cliente");
  put(dados / "RELVENDAS.FRT", "memo personalizado");
  put(dados / "RELCAIXA_PADRAO.FRX", "caixa padrão antigo");
  (void)keldora::platform::mem::write_file(dados / "PARAMETROS.MEM", {{"mloja", keldora::platform::Value("Loja Centro")}});
  // The installer works with the Windows folder and its Fonts and System32 folders, so the sample
  // store has to provide them.
  fs::create_directories(c / "WINDOWS" / "System32");
  fs::create_directories(c / "WINDOWS" / "Fonts");
  package(root / "pacote1", "2026.2");
  package(root / "pacote2", "2026.3");
  return 0;
}
