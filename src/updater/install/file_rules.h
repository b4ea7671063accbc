#pragma once
// The file steps of the installation, on Windows paths of the session's path view (relative names
// from its current folder, every component matched ignoring case). Copies replace a file of the
// same name at the destination and are written beside it and renamed, so an interrupted copy
// never leaves half a file. The copies below reach the disk when the caller flushes the folders'
// file systems (files::flush_file_systems) at the end of its step, not one by one.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_ops.h"

#include "platform/files/path_view.h"
#include "platform/value/result.h"

namespace keldora::updater::install {

using platform::files::PathView;

// "TEMP" -> "TEMP\"; "" stays "".
std::string with_backslash(std::string_view folder);
// The part of a Windows path up to and including its last backslash (or drive colon).
std::string folder_of(std::string_view path);

// Copies every ordinary file matching `pattern` into `destination` (a folder, "" for the current
// one) under its own name. Returns how many were copied; the first failure when none could be.
platform::Result<int> copy_matching(const PathView& paths, std::string_view pattern, std::string_view destination);
// Same for files already listed from `from_folder` ("TEMP\\"), so that one listing serves many
// choices of files.
platform::Result<int> copy_listed(const PathView& paths, std::string_view from_folder,
                                  std::vector<platform::files::FileEntry> entries, std::string_view destination);
// Same as copy_matching, ignoring every failure.
int copy_matching_quietly(const PathView& paths, std::string_view pattern, std::string_view destination);
// Copies the files matching `pattern` to the same names with the extension taken from
// `target_pattern` ("RELRECIBO1A_PADRAO.FR*" -> "RELBACK.FR*": each file gets base RELBACK and
// keeps its own extension).
int copy_renaming_base(const PathView& paths, std::string_view pattern, std::string_view new_base);

// Erases every file matching the pattern (hidden and system ones too), read-only ones included
// when `force`; failures are ignored. Returns how many were erased.
int erase_matching(const PathView& paths, std::string_view pattern, bool force = false);
bool erase_one(const PathView& paths, std::string_view file);
// Erases from `folder` ("" the current one) what copies cut short by an earlier run left there:
// the files layer's temporaries and the "_XXXXXXXXX.tmp" of an executable written beside the old.
void erase_interrupted_copies(const PathView& paths, std::string_view folder);

// Creates the file anew for writing: whatever had its name (a link included) is replaced, never
// written through. Null when it cannot be created.
std::FILE* create_replacing(const PathView& paths, std::string_view file);

bool has_file(const PathView& paths, std::string_view file);
// Whether two files hold the same bytes (false when either cannot be read).
bool same_content(const PathView& paths, std::string_view a, std::string_view b);
bool has_folder(const PathView& paths, std::string_view folder);
bool create_folder(const PathView& paths, std::string_view folder);

// atributoArquivo: clears the read-only flag and nothing else; false when the attributes cannot
// be read or written (a missing file).
bool atributoArquivo(const PathView& paths, std::string_view file);
// atributo: clears the read-only flag of every ordinary file of the folder ("" the current one).
void atributo(const PathView& paths, std::string_view folder = {});

}  // namespace keldora::updater::install
