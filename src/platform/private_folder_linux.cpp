/*
 * Creates a folder chain and makes sure its last folder grants nothing to the group or others. The
 * missing folders are made first, then the result is checked in a fixed order: that it is a
 * folder, that this user owns it, and last its mode, so another user's folder is never changed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.hpp"
#include "platform/private_folder.hpp"

namespace torvek::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivate = S_IRWXU;
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// Makes the missing folders of `folder`, outermost first, each one private.
Result<void, std::string> create_missing(const fs::path& folder) {
  struct stat info {};
  // Anything that exists counts here, even a plain file; make_private_folder tells them apart
  // afterwards.
  if (::stat(folder.c_str(), &info) == 0) return {};
  if (errno != ENOENT) return last_os_error_text();
  const fs::path parent = folder.parent_path();
  // The recursion ends at a bare relative name, whose parent is empty, or at the root, its own
  // parent.
  if (!parent.empty() && parent != folder) {
    if (auto made = create_missing(parent); !made) return made;
  }
  // EEXIST is fine: another process may have been quicker, or "a/b/" was already made as its
  // parent "a/b".
  if (::mkdir(folder.c_str(), kPrivate) != 0 && errno != EEXIST) return last_os_error_text();
  return {};
}

}  // namespace

Result<FolderAccess, std::string> make_private_folder(const fs::path& folder) {
  if (auto made = create_missing(folder); !made) return Failure{std::move(made).error()};
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Failure{last_os_error_text()};
  if (!S_ISDIR(info.st_mode)) return Failure{os_error_text(ENOTDIR)};
  if (info.st_uid != ::geteuid()) return FolderAccess::NotOwned;
  if ((info.st_mode & kOthers) == 0) return FolderAccess::Private;
  // The last mask drops the file type bits: 040755 becomes 0700.
  if (::chmod(folder.c_str(), info.st_mode & ~kOthers & 07777) != 0)
    return Failure{last_os_error_text()};
  return FolderAccess::Tightened;
}

std::optional<std::string> folder_identity(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  char identity[64];
  // Two 64-bit numbers in hex and a dash always fit in 64 bytes.
  (void)std::snprintf(identity, sizeof identity, "%llx-%llx",
                      static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino));
  return std::string(identity);
}

}  // namespace torvek::platform
