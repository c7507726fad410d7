#pragma once
// Why a temporary folder cannot be used, in the words the user is shown on every system.

namespace chipfeed::bound::temp_folder_text {

inline constexpr char kOpenToEveryone[] =
    "Every user may create, rename and delete files in it (it is writable by all and lacks the sticky "
    "bit), so a file put there could be swapped for another before it is sent.";
inline constexpr char kNotOurs[] = "It belongs to another user.";
inline constexpr char kNotAFolder[] = "It is not a folder.";
inline constexpr char kOpenToOthers[] = "Other users can access it.";

}  // namespace chipfeed::bound::temp_folder_text
