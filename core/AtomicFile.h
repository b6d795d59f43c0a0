#pragma once

#include "core/SystemCalls.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Small whole files (keys, certificates), read at once and written so that
// no reader ever finds half of one: the bytes go to a fresh temporary file
// beside the target, made with mode 0600 from the start (a private file is
// never readable by others, not even for a moment), are flushed, and the
// file is renamed onto the target; then the folder is flushed. Failures are
// errno values; nothing throws. Safe from any thread.
namespace AtomicFile {

struct Contents {
    int error = 0; // 0, or errno: ENOENT when absent, EFBIG when over the limit
    std::string bytes;
};

// The whole file, following no symbolic link in its last component. With
// `makePrivate`, a file that others may read is made 0600 first. The file is
// opened through `calls`.
Contents read(const std::filesystem::path& file, std::size_t limit, bool makePrivate,
              const SystemCalls& calls = SystemCalls::real());

enum class Replace { allowed, never };

// Writes `bytes` as `file` with `mode` (0600 for a private file; other modes
// are asked for once the bytes are flushed and may be refused by file
// systems without modes, such as a camera's memory card). With
// Replace::never an existing file stays and the answer is EEXIST.
// 0 when written, else errno. Every open, write, flush and rename goes
// through `calls`.
int write(const std::filesystem::path& file, std::string_view bytes, mode_t mode, Replace replace,
          const SystemCalls& calls = SystemCalls::real());

} // namespace AtomicFile
