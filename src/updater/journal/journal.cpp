#include "updater/journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/text/text.h"
#include "updater/signature/package_signature.h"

namespace keldora::updater::journal {

namespace {

// Tabs and line ends inside a field would split it; they become blanks.
std::string clean(std::string_view field) {
  std::string s(field);
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> parts;
  for (;;) {
    auto tab = line.find('\t');
    parts.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return parts;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

const std::string& Entry::field(std::size_t i) const {
  static const std::string kNone;
  return i < fields.size() ? fields[i] : kNone;
}

Journal::Journal(const fs::path& file, platform::ui::Clock& clock) : clock_(clock) {
  // A link planted in the journal's place is not written through.
  fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return;
  // A line that a crash cut short is closed, so the next one starts on a line of its own.
  struct stat st{};
  char last = '\n';
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
    int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in >= 0) {
      if (::pread(in, &last, 1, st.st_size - 1) != 1) last = '\n';
      ::close(in);
    }
  }
  if (last != '\n') (void)!::write(fd_, "\n", 1);
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::write(std::string_view event, std::initializer_list<std::string_view> fields) {
  if (fd_ < 0) return;
  std::string line = clock_.now().to_text_24h() + "\t" + clean(event);
  for (auto f : fields) line += "\t" + clean(f);
  line += "\r\n";
  // One append: two runs never interleave inside a line. The lock keeps other programs that
  // append the same way out while it is written.
  ::flock(fd_, LOCK_EX);
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fdatasync(fd_);
  ::flock(fd_, LOCK_UN);
}

void Journal::executable(std::string_view shown, std::string_view sha_before, const fs::path& now) {
  if (fd_ < 0) return;
  write("executavel", {shown, sha_before, digest_or_dash(now)});
}

void Journal::package(std::string_view shown, const fs::path& file) {
  if (fd_ < 0) return;
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  write("pacote", {shown, ec ? std::string("-") : std::to_string(size), digest_or_dash(file)});
}

std::string digest_or_dash(const fs::path& file) {
  auto digest = signature::sha256_file(file);
  return digest ? *digest : "-";
}

std::vector<Entry> read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Entry> entries;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\n', start);
    if (end == std::string::npos) break;  // cut short: not a whole line
    std::string_view line(all.data() + start, end - start);
    start = end + 1;
    // Each line is written with its CR LF; one that ends in LF alone was cut short by a crash and
    // closed by the next run.
    if (!line.ends_with('\r')) continue;
    line.remove_suffix(1);
    auto parts = split(line);
    if (parts.size() < 2) continue;
    Entry e{parts[0], parts[1], std::vector<std::string>(parts.begin() + 2, parts.end())};
    entries.push_back(std::move(e));
  }
  return entries;
}

std::optional<LastUpdate> last_update(const std::vector<Entry>& entries) {
  std::vector<LastUpdate> updates;
  bool in_update = false;
  for (const auto& e : entries) {
    if (e.event == "inicio") {
      in_update = e.field(0) == "atualizacao";
      if (in_update) updates.emplace_back();
      continue;
    }
    if (!in_update) continue;
    auto& current = updates.back();
    if (e.event == "pacote") current.package = e.field(0);
    else if (e.event == "copia") current.backup = e.field(0);
    else if (e.event == "executavel") current.executables.push_back({e.field(0), e.field(1), e.field(2)});
  }
  std::erase_if(updates, [](const LastUpdate& u) { return u.executables.empty(); });
  if (updates.empty()) return std::nullopt;
  LastUpdate last = updates.back();
  // A run that replaced an executable with the bytes it already had (run again after one cut
  // short) does not know the previous version: the earlier run that brought those bytes does.
  for (auto& exe : last.executables) {
    for (auto u = updates.rbegin() + 1; u != updates.rend() && exe.sha_before == exe.sha_after; ++u)
      for (const auto& earlier : u->executables)
        if (platform::text::iequals(earlier.path, exe.path) && earlier.sha_after == exe.sha_before &&
            earlier.sha_before != earlier.sha_after) {
          exe.sha_before = earlier.sha_before;
          break;
        }
  }
  return last;
}

}  // namespace keldora::updater::journal
