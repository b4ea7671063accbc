/*
 * Moves the Internet settings between a memory file, the session's I_ variables and the window's
 * own buffers. Init has to run first: it fills the buffers and records whether the file was
 * damaged or the password unreadable, which Release later uses so that saving does not lose what
 * could not be read. Typing and clearing change the buffers alone; the variables catch up in
 * Release. Separately, erro_ftp turns an error number held in a session variable into a line of
 * the update window.
 */
#include "updater/window/formconfigurar.h"

#include <filesystem>

#include "platform/files/file_ops.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "updater/settings/protected_text.h"
#include "updater/window/formversao.h"

namespace keldora::updater {

namespace files = platform::files;
using platform::Value;
using platform::text::lit;

namespace {

constexpr std::string_view kFile = "CONF_INTERNET.MEM";

// Init and Release both take the key file from here, so a password is read and stored under the
// same configured key.
std::filesystem::path key_file(platform::Session& session) {
  return key_file_of(session.settings().get_or("internet", "chave", ""));
}

}  // namespace

// The rows follow the order of Box, because boxes() and values_ are indexed with the same number;
// a new or moved row needs the same change in the enum.
const std::array<formconfigurar::BoxSpec, 4>& formconfigurar::boxes() {
  static const std::array<BoxSpec, 4> specs{{
      {"Endereço do FTP", "I_FTP", 0, false},
      {"Usuário", "I_USUAR", 15, false},
      {"Senha", "I_SENHA", 15, true},
      {"Diretorio de FTP", "I_DIRET", 15, false},
  }};
  return specs;
}

formconfigurar::formconfigurar(platform::Session& session) : session_(session) {}

void formconfigurar::Init() {
  auto& vars = session_.variables();
  // Emptied first, so that a variable absent from the file cannot show a value left over from
  // earlier in the session.
  for (const auto& box : boxes()) vars.assign(box.variable, std::string());
  if (files::exists(session_.paths(), kFile)) {
    if (auto restored = platform::mem::restore(session_, kFile); !restored) {
      damaged_file_ = true;
      session_.message(platform::ui::information(restored.error().message));
    }
  }
  for (std::size_t i = 0; i < boxes().size(); ++i) {
    auto text = vars.text(boxes()[i].variable).value_or("");
    if (boxes()[i].masked) {
      auto plain = unprotect(text, key_file(session_));
      if (!plain) {
        session_.message(platform::ui::information(plain.error().message));
        // Kept exactly as stored, so that Release can write it back when no new password is typed.
        unreadable_password_ = text;
      }
      text = plain ? *plain : std::string();
      vars.assign(boxes()[i].variable, text);
    }
    values_[i] = text;
  }
}

std::string formconfigurar::shown(Box box) const {
  return boxes()[box].masked ? std::string(values_[box].size(), '*') : values_[box];
}

// Lengths are counted in bytes. With a limit of 15, 12 bytes present and 5 typed, room is 3, so 3
// are appended and 3 returned. A value loaded longer than its limit gives room 0 instead of an
// unsigned wrap-around.
std::size_t formconfigurar::type(Box box, std::string_view typed) {
  auto limit = boxes()[box].limit;
  auto& v = values_[box];
  std::size_t room = limit == 0 ? typed.size() : (v.size() < limit ? limit - v.size() : 0);
  auto taken = std::min(room, typed.size());
  v.append(typed.substr(0, taken));
  return taken;
}

platform::Result<void> formconfigurar::Release() {
  released_ = true;
  auto& vars = session_.variables();
  for (std::size_t i = 0; i < boxes().size(); ++i)
    vars.assign(boxes()[i].variable, std::string(platform::text::trim(values_[i])));

  // Every I_ variable as SAVE ... ALL LIKE I_* would, with the password protected.
  std::vector<platform::mem::Entry> entries;
  // The entries are copies: protecting the password below changes what is written, not the session
  // variable.
  vars.for_each_visible([&](const std::string& name, const platform::Variable& variable) {
    const auto* value = std::get_if<Value>(&variable);
    if (!value || !platform::text::wildcard_match("I_*", name)) return;
    if (value->is_object() || value->is_null()) return;
    entries.push_back({platform::text::upper(name), *value});
  });
  for (auto& entry : entries)
    if (platform::text::iequals(entry.name, "I_SENHA") && entry.value.is_text()) {
      // A password protected under another key (another user's) stays as it was unless a new one was typed.
      if (unreadable_password_ && entry.value.text().empty()) {
        entry.value = Value(*unreadable_password_);
        continue;
      }
      auto stored = protect(entry.value.text(), key_file(session_));
      // Returning here happens before the file is touched, so the earlier settings stay on disk.
      if (!stored) {
        session_.message(platform::ui::information(stored.error().message));
        return stored.error();
      }
      entry.value = Value(*stored);
    }
  auto host = session_.paths().resolve(kFile);
  if (!host) return host.error();
  std::error_code ec;
  // A file that could not be read is kept aside rather than lost.
  if (damaged_file_) std::filesystem::copy_file(*host, host->string() + ".danificado",
                                                std::filesystem::copy_options::overwrite_existing, ec);
  auto written = platform::mem::write_file(*host, entries);
  if (!written) {
    session_.message(platform::ui::information(written.error().message));
    return written;
  }
  // Done after the write, since on a first save there is no file before it. A failure here does
  // not fail the save.
  std::filesystem::permissions(*host, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  return {};
}

// A missing MNUMERRO counts as 0 and adds no line, like any number outside 1 to 3, but MERRO is
// set to true in every case.
void erro_ftp(platform::Session& session, FORMVERSAO& form) {
  auto& vars = session.variables();
  switch (static_cast<int>(vars.number("MNUMERRO").value_or(0))) {
    case 1: form.add_lstStatus(lit("Não foi possível conectar a internet. Verifique configurações da internet.")); break;
    case 2: form.add_lstStatus(lit("Ocorreu um erro ao enviar arquivos.")); break;
    case 3: form.add_lstStatus(lit("Ocorreu um erro ao receber arquivos.")); break;
    default: break;
  }
  if (!vars.exists("MERRO")) vars.declare_public("MERRO");
  vars.assign("MERRO", true);
}

}  // namespace keldora::updater
