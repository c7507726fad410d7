/*
 * Finds the system temporary folder and the current user's private subfolder inside it, named from
 * the prefix and the effective uid. PrivateTempFolder creates that subfolder with mode 0700 when
 * it is missing and accepts one that already exists. It then inspects whatever holds the name
 * without following links. It throws ETempFolderError unless that entry is a folder owned by this
 * user with no group or other permission bits.
 */
#include "private_temp_folder.h"

#include "file_descriptor.h"
#include "stream_errors.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace chipfeed::bound {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kOthersAccessMask = 0077;
const char kPrivateFolderPrefix[] = "chipfeed-";

} // namespace

std::string TempFolderPath()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        throw ETempFolderError("", error.message());
    }
    std::string text = folder.string();
    // Appends a separator so callers can join names directly. An empty path becomes just the
    // separator.
    if (text.empty() || text.back() != std::filesystem::path::preferred_separator) {
        text += std::filesystem::path::preferred_separator;
    }
    return text;
}

std::filesystem::path PrivateTempFolder()
{
    const uid_t user = ::geteuid();
    const std::filesystem::path folder =
        std::filesystem::path(TempFolderPath()) / (kPrivateFolderPrefix + std::to_string(user));
    const std::string shown = folder.string();

    // EEXIST is not treated as an error: an existing entry is judged by the checks below instead.
    if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        throw ETempFolderError(shown, ErrnoText(errno));
    }
    // lstat, so that a link planted under our name is seen as a link, not followed. In a
    // sticky temporary folder nobody else can swap the checked folder afterwards.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        throw ETempFolderError(shown, ErrnoText(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        throw ETempFolderError(shown, "It is a symbolic link, not a private folder.");
    }
    if (!S_ISDIR(status.st_mode)) {
        throw ETempFolderError(shown, "It is not a folder.");
    }
    if (status.st_uid != user) {
        throw ETempFolderError(shown, "It belongs to another user.");
    }
    // The 0077 mask covers every group and other bit, so a folder with mode 0750 is refused.
    if ((status.st_mode & kOthersAccessMask) != 0) {
        throw ETempFolderError(shown, "Other users can access it.");
    }
    return folder;
}

} // namespace chipfeed::bound
