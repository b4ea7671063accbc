#include "platform/shell/shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/files/file_ops.h"
#include "platform/shell/internal.h"
#include "platform/text/text.h"

namespace keldora::platform::shell {

namespace {

bool is_batch(const fs::path& file) {
  auto ext = text::upper(file.extension().string());
  return ext == ".BAT" || ext == ".CMD";
}

// A descriptor for "> file" (closed with the object).
class Redirection {
 public:
  Redirection() = default;
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;
  ~Redirection() { if (fd_ >= 0) ::close(fd_); }
  Result<int> open(Session& session, const std::string& file, bool append) {
    auto host = session.paths().resolve(file);
    if (!host) return host.error();
    fd_ = ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd_ < 0) return make_error(text::lit("O sistema não pode abrir o arquivo ") + file, files::error_code::access_denied);
    return fd_;
  }

 private:
  int fd_ = -1;
};

// Where a command started without waiting writes: nobody sees it, as nobody sees the hidden
// console window of a program started so on Windows.
int hidden_console() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

Result<std::string> read_batch(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error(text::lit("Arquivo em lotes não encontrado: ") + file.string(), files::error_code::not_found);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

Result<int> run_line(Session& session, std::string_view command_line, Wait wait);

// The lines of a batch file one by one, each waited for; a CD holds for the lines after it.
Result<int> run_batch_text(Session& session, const std::string& content, Wait wait) {
  auto guard = session.paths().guard();
  Result<int> last = 0;
  std::string line;
  for (std::istringstream lines(content); std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto command = text::trim(line);
    while (!command.empty() && command[0] == '@') command = text::trim(command.substr(1));
    if (command.empty() || command[0] == ':') continue;  // labels and "::" remarks
    auto words = split_arguments(command);
    auto first = text::upper(words[0]);
    if (first == "EXIT") {
      std::size_t i = 1;
      if (i < words.size() && text::upper(words[i]) == "/B") ++i;
      return i < words.size() ? std::atoi(words[i].c_str()) : (last ? *last : 1);
    }
    last = run_line(session, command, wait == Wait::yes ? Wait::yes : Wait::hidden);
  }
  return last;
}


Result<int> run_step(Session& session, const detail::Step& step, Wait wait) {
  auto argv = split_arguments(step.command);
  if (argv.empty()) return 0;
  detail::Output output;
  if (wait != Wait::yes) output.out = output.err = hidden_console();  // WinExec's hidden window
  Redirection out, err;
  if (!step.out_file.empty()) {
    auto fd = out.open(session, step.out_file, step.out_append);
    if (!fd) return fd.error();
    output.out = *fd;
  }
  if (step.err_to_out) output.err = output.out;
  if (!step.err_file.empty()) {
    auto fd = err.open(session, step.err_file, step.err_append);
    if (!fd) return fd.error();
    output.err = *fd;
  }
  if (auto builtin = detail::run_builtin(session, argv, output, wait)) return std::move(*builtin);

  auto program = find_program(session, argv[0]);
  if (!program) {
    output.print_error(program.error().message);
    return program.error();
  }
  if (is_batch(*program)) {
    // Read here, before anything runs, so that the caller may erase the file at once.
    auto content = read_batch(*program);
    if (!content) return content.error();
    if (wait != Wait::no) return run_batch_text(session, *content, wait);
    auto started = detail::run_detached([&session, &content] {
      // The detached process already writes to the hidden console.
      auto rc = run_batch_text(session, *content, Wait::yes);
      return rc ? *rc : 1;
    });
    if (!started) return started.error();
    return 0;
  }
  return detail::spawn(session, *program, argv, output, wait);
}

// The steps of one line, in the current folder, which a CD among them changes.
Result<int> run_line(Session& session, std::string_view command_line, Wait wait) {
  auto steps = detail::parse_line(command_line);
  if (!steps) return steps.error();
  Result<int> last = 0;
  for (const auto& step : *steps) {
    bool succeeded = last.ok() && *last == 0;
    if (step.join == detail::Step::Join::on_success && !succeeded) continue;
    if (step.join == detail::Step::Join::on_failure && succeeded) continue;
    last = run_step(session, step, wait);
  }
  return last;
}

}  // namespace

Result<int> run(Session& session, std::string_view command_line, Wait wait) {
  detail::reap_detached();
  // A command line runs as a process of its own would: a CD inside it leaves the caller's
  // current folder alone.
  auto guard = session.paths().guard();
  return run_line(session, command_line, wait);
}

Result<int> start_program(Session& session, std::string_view command_line, Wait wait) {
  if (starts_interpreter(command_line)) return run(session, command_line, wait);
  return run(session, escape_operators(command_line), wait);
}

Result<int> run_batch(Session& session, std::string_view batch_path) {
  auto file = session.paths().resolve(batch_path);
  if (!file) return file.error();
  auto content = read_batch(*file);
  if (!content) return content.error();
  return run_batch_text(session, *content, Wait::yes);
}

}  // namespace keldora::platform::shell
