#include "entry_name.h"

#include "bound_exceptions.h"
#include "container_format.h"

#include <string>

namespace chipfeed::bound {

bool IsPlainEntryName(std::string_view name) noexcept
{
    if (name.empty() || name == "." || name == ".." || name.size() > format::kMaxNameLength) {
        return false;
    }
    // Both separators: names written for other platforms use the backslash.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void ValidateEntryName(std::string_view name)
{
    if (!IsPlainEntryName(name)) {
        throw EBXInvalidEntryName(std::string(name));
    }
}

} // namespace chipfeed::bound
