#pragma once
// Replacing a file so that at every moment it is either the old file whole or the new one whole:
// the new content is written beside the target under a temporary name, flushed to the disk, and
// renamed over the target, then the folder is flushed. A program running from the target, or a
// file another terminal holds, is refused as Windows refuses it.
#include <filesystem>
#include <string_view>

#include "platform/files/path_view.h"
#include "platform/value/result.h"

namespace keldora::updater::install {

platform::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// The same through the view's folders: without following links when the view does not.
platform::Result<void> replace_file(const platform::files::PathView& view, const std::filesystem::path& from,
                                    const std::filesystem::path& to);

}  // namespace keldora::updater::install
