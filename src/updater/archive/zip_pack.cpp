// Add: the files other than the large ones are split among the workers by size, each compressing
// its share into an archive of its own beside the target; the large files are deflated in chunks
// by every worker at once, as each is done with its share. Everything is then copied, still
// compressed, into the one standard archive in the order of the selection. With one worker the
// archive is written directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "platform/session/unique_name.h"
#include "platform/text/text.h"
#include "updater/archive/zip_chunked.h"
#include "updater/archive/zip_work.h"

namespace keldora::updater {

namespace fs = std::filesystem;
namespace text = platform::text;
using zipwork::Pump;

namespace {

struct FileToPack {
  fs::path path;
  std::string name;  // the entry name, Windows-1252
  std::uint64_t size = 0;
  time_t mtime = 0;
};

// A libzip source that reads one file, counting its bytes for the progress events and stopping
// when the operation is stopped.
struct FileSource {
  const FileToPack* file;
  Pump* pump;
  int fd = -1;
  zip_error_t error;
};

zip_int64_t file_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->fd = ::open(s->file->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (s->fd < 0) {
        zip_error_set(&s->error, ZIP_ER_OPEN, errno);
        s->pump->fail(ZipResult::read_failed);
        return -1;
      }
      s->pump->started(s->file->name);
      return 0;
    case ZIP_SOURCE_READ: {
      if (s->pump->stop) {
        zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
        return -1;
      }
      ssize_t n;
      do n = ::read(s->fd, data, len); while (n < 0 && errno == EINTR);
      if (n < 0) {
        zip_error_set(&s->error, ZIP_ER_READ, errno);
        s->pump->fail(ZipResult::read_failed);
        return -1;
      }
      s->pump->bytes += static_cast<std::uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (s->fd >= 0) ::close(s->fd);
      s->fd = -1;
      s->pump->files++;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE;
      st->mtime = s->file->mtime;
      st->size = s->file->size;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      if (s->fd >= 0) ::close(s->fd);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

ZipResult close_failure(zip_t* za) {
  const zip_error_t* e = zip_get_error(za);
  if (zip_error_code_system(e) == ENOSPC || zip_error_code_system(e) == EDQUOT) return ZipResult::disk_full;
  return zipwork::result_of(zip_error_code_zip(e));
}

// Writes `files` (by index into all) into a new archive at `target`.
void pack_share(const std::vector<FileToPack>& all, const std::vector<std::size_t>& files, const fs::path& target,
                int level, Pump& pump) {
  int err = 0;
  zip_t* za = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return pump.fail(zipwork::result_of(err));
  for (auto i : files) {
    auto* state = new FileSource{&all[i], &pump, -1, {}};
    zip_error_init(&state->error);
    zip_source_t* src = zip_source_function(za, file_source, state);
    if (!src) {
      delete state;
      zip_discard(za);
      return pump.fail(ZipResult::write_failed);
    }
    auto utf8 = text::to_utf8(all[i].name);
    zip_int64_t idx = zip_file_add(za, utf8.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) {
      zip_source_free(src);
      zip_discard(za);
      return pump.fail(ZipResult::write_failed);
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level));
  }
  if (zip_close(za) != 0) {
    pump.fail(close_failure(za));
    zip_discard(za);
  }
}

// Writes the archive at `target` from the shares, whose entries are copied without being
// compressed again, and from the files deflated in chunks, in the order of the selection.
ZipResult merge(const std::vector<FileToPack>& all, const std::vector<std::vector<std::size_t>>& lists,
                const std::vector<fs::path>& shares, const std::map<std::size_t, zipwork::DeflatedFile>& deflated,
                const fs::path& target) {
  std::vector<std::unique_ptr<zip_t, decltype(&zip_discard)>> parts;
  for (const auto& share : shares) {
    int err = 0;
    zip_t* p = zip_open(share.c_str(), ZIP_RDONLY, &err);
    if (!p) return zipwork::result_of(err);
    parts.emplace_back(p, &zip_discard);
    ::unlink(share.c_str());  // libzip keeps it open; nothing is left behind from here on
  }
  // Where each file of a share went: the share and its index there.
  std::map<std::size_t, std::pair<std::size_t, zip_uint64_t>> place;
  for (std::size_t w = 0; w < lists.size(); ++w)
    for (std::size_t k = 0; k < lists[w].size(); ++k) place[lists[w][k]] = {w, k};
  int err = 0;
  zip_t* za = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return zipwork::result_of(err);
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto d = deflated.find(i);
    zip_source_t* src = d != deflated.end()
                            ? zipwork::deflated_source(za, d->second)
                            : zip_source_zip(za, parts[place.at(i).first].get(), place.at(i).second, 0, 0, -1);
    auto utf8 = text::to_utf8(all[i].name);
    if (!src || zip_file_add(za, utf8.c_str(), src, ZIP_FL_ENC_GUESS) < 0) {
      if (src) zip_source_free(src);
      zip_discard(za);
      return ZipResult::write_failed;
    }
  }
  if (zip_close(za) != 0) {
    auto r = close_failure(za);
    zip_discard(za);
    return r;
  }
  return ZipResult::ok;
}

// Removes the shares on every path out of Add.
struct ShareFiles {
  std::vector<fs::path> paths;
  ~ShareFiles() {
    std::error_code ec;
    for (const auto& p : paths) fs::remove(p, ec);
  }
};

}  // namespace

std::vector<std::string> split_patterns(std::string_view selection) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= selection.size()) {
    auto end = selection.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = selection.size();
    auto p = text::trim(selection.substr(start, end - start));
    if (!p.empty()) out.emplace_back(p);
    start = end + 1;
  }
  return out;
}

int ZipControl::Add(int) {
  struct ResetAbort {
    bool& abort;
    ~ResetAbort() { abort = false; }
  } reset{Abort};
  if (Abort) return static_cast<int>(ZipResult::aborted);
  auto target = session_.paths().resolve(ZipFilename);
  if (!target) return static_cast<int>(ZipResult::cannot_open);
  std::error_code ec;
  auto target_id = fs::weakly_canonical(*target, ec);

  // The files of the selection, once each, under their own names (a later file of the same name
  // takes the place of an earlier one, as in the archive itself).
  std::vector<FileToPack> files;
  std::map<std::string, std::size_t> by_name;  // upper-case name -> index
  for (const auto& pattern : split_patterns(FilesToProcess)) {
    auto cut = pattern.find_last_of("\\/:");
    std::string folder_part = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
    std::string name_part = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    auto folder = session_.paths().resolve(folder_part);
    if (!folder) continue;
    std::error_code listing;
    for (fs::directory_iterator it(*folder, listing), end; !listing && it != end; it.increment(listing)) {
      std::error_code entry;
      if (!it->is_regular_file(entry) || it->is_symlink(entry)) continue;
      std::string name = it->path().filename().string();
      if (!text::wildcard_match(name_part, name)) continue;
      if (fs::weakly_canonical(it->path(), entry) == target_id) continue;
      struct stat st{};
      if (::stat(it->path().c_str(), &st) != 0) continue;
      FileToPack f{it->path(), name, static_cast<std::uint64_t>(st.st_size), st.st_mtime};
      auto [pos, added] = by_name.try_emplace(text::upper(name), files.size());
      if (added) files.push_back(std::move(f));
      else files[pos->second] = std::move(f);
    }
  }
  if (files.empty()) return static_cast<int>(ZipResult::nothing_to_do);

  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  const std::size_t workers = zipwork::worker_count(Threads, files.size(), total);
  const int level = std::clamp(CompressionLevel, 0, 9);
  // A large file would keep one core busy long after the others are done: it is cut in chunks
  // that every worker compresses. The other files are shared out whole.
  std::vector<std::size_t> large, whole;
  for (std::size_t i = 0; i < files.size(); ++i)
    (workers > 1 && level > 0 && files[i].size >= ChunkedFileBytes ? large : whole).push_back(i);

  ShareFiles temporary;
  auto beside_target = [&] {
    temporary.paths.push_back(target->parent_path() / (platform::unique_name() + ".tmp"));
    return temporary.paths.back();
  };
  Pump pump;
  std::vector<std::unique_ptr<zipwork::ChunkedDeflate>> jobs;
  for (auto i : large)
    jobs.push_back(std::make_unique<zipwork::ChunkedDeflate>(files[i].path, files[i].name, files[i].size,
                                                             files[i].mtime, beside_target(), workers, pump));

  std::vector<std::uint64_t> sizes;
  for (auto i : whole) sizes.push_back(files[i].size);
  auto lists = whole.empty() ? std::vector<std::vector<std::size_t>>{} : zipwork::balance(sizes, workers);
  for (auto& list : lists)
    for (auto& k : list) k = whole[k];  // positions in `whole` -> positions in `files`
  const bool direct = large.empty() && lists.size() == 1;
  std::vector<fs::path> shares;
  if (!direct)
    for (std::size_t w = 0; w < lists.size(); ++w) shares.push_back(beside_target());
  // Each worker packs its share of the whole files first, then joins the others on the chunks of
  // the large files: the chunks, taken one at a time, even out what the shares left uneven.
  pump.run(*this, jobs.empty() ? lists.size() : workers, [&](std::size_t w) {
    if (w < lists.size()) pack_share(files, lists[w], direct ? *target : shares[w], level, pump);
    if (jobs.empty()) return;
    zipwork::Deflater deflater(level);
    if (!deflater.ready()) return pump.fail(ZipResult::write_failed);
    for (auto& job : jobs) job->work(deflater);
  }, total, files.size());
  std::map<std::size_t, zipwork::DeflatedFile> deflated;
  for (std::size_t k = 0; k < jobs.size() && !pump.failed(); ++k) {
    auto done = jobs[k]->result();
    if (!done) return static_cast<int>(pump.failed() ? pump.failure() : ZipResult::write_failed);
    deflated[large[k]] = *done;
  }
  if (pump.failed()) return static_cast<int>(pump.failure());
  if (!direct) return static_cast<int>(merge(files, lists, shares, deflated, *target));
  return 0;
}

}  // namespace keldora::updater
