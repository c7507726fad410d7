#include "bound_file_step.h"

#include "entry_name.h"
#include "extract_from_exe.h"
#include "private_temp_folder.h"

#include <exception>

namespace chipfeed::bound {

std::optional<std::string> RunBoundFileStep(const std::string& executablePath, std::string_view password)
{
    TExtractFromEXE extractor;
    extractor.SetSourcePath(executablePath);
    try {
        extractor.LoadEntries();
    } catch (const std::exception&) {
        // No readable container: the upload goes on with the selected file.
        return std::nullopt;
    }
    if (extractor.Entries().Count() == 0) {
        return std::nullopt;
    }

    const std::string name = extractor.Entries()[0].m_Name;
    ValidateEntryName(name);
    const std::string target = (PrivateTempFolder() / name).string();
    extractor.SaveEntryToFile(name, target, password);
    return target;
}

} // namespace chipfeed::bound
