#pragma once

#include <string>
#include <string_view>

namespace halvane {

// What ReplaceFileContents does with an existing target that is not a regular file.
enum class SpecialTarget {
  Replace,    // it is replaced like any other file
  WriteInto,  // the content is written into it: a pipe, a terminal, /dev/stdout or NUL is where
              // the user sends the output, and a rename would only put a file in its place
};

// Replaces the file at `target` (UTF-8) in one step: the new content goes to a temporary file in
// the same directory, reaches the disk, and is renamed over the old one (POSIX: fsync, rename,
// fsync of the directory; Windows: FlushFileBuffers, then MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A crash, a kill or a full disk at any
// moment leaves either the old file or the new one, never a truncated one. Missing directories
// are created (on POSIX private to the user); an existing file keeps its POSIX permissions, and
// a new one gets what the umask leaves of 0666, as any file the user's programs create. On
// Windows the new file takes the folder's inherited access rights, and a read-only file is not
// replaced. On failure `reason`, when given, gets the system's words for it. (Not
// "ReplaceFile": <windows.h> makes that name a macro of ReplaceFileW.)
[[nodiscard]] bool ReplaceFileContents(const std::string& target, std::string_view content,
                                       SpecialTarget special = SpecialTarget::Replace,
                                       std::string* reason = nullptr);

// Writes `content` into the existing file at `target` (UTF-8) in place, cuts it to that length
// and makes it reach the disk before returning. For a file whose directory does not let a new
// file be made beside it (a setting.ini the user may write in a folder that only an
// administrator may), where ReplaceFileContents cannot work. Not atomic: a death midway leaves
// a mix of old and new bytes. False when the file is missing or cannot be written.
[[nodiscard]] bool OverwriteFileContents(const std::string& target, std::string_view content);

// The moments of a replacement at which the process may die. Tests end a child process at each
// of them to see what such a death leaves behind.
enum class ReplaceStep {
  TempCreated,      // the temporary file exists, empty
  PartWritten,      // half of the content is in the temporary file
  Written,          // all of it is
  Synced,           // and on the disk, the file closed
  Renamed,          // the target holds the new content
  DirectorySynced,  // and the rename is on the disk
};
using ReplaceStepHook = void (*)(ReplaceStep step);
// Installs a hook called at each step of every later replacement; null removes it.
void SetReplaceStepHookForTesting(ReplaceStepHook hook);
// For the platform's ReplaceFileContents: calls the hook, if any.
void ReachedReplaceStep(ReplaceStep step);

}  // namespace halvane
