#include "bound/bound_file_step.h"

#include "bound/bound_exceptions.h"
#include "bound/container_reader.h"
#include "bound/entry_name.h"
#include "bound/extract_from_exe.h"
#include "bound/file_list.h"
#include "bound/memory_stream.h"
#include "bound/run_folder.h"
#include "bound/whole_file_writer.h"

namespace chipfeed::bound {

std::optional<TExtractedEntry> RunBoundFileStep(const std::string& executablePath, std::string_view password) {
  TExtractFromEXE extractor;
  extractor.SetSourcePath(executablePath);
  // The container is read once, so the entry listed first is the one extracted even if
  // the file is rebound meanwhile.
  TMemoryStream container;
  try {
    extractor.ReadContainer(container);
  } catch (const EBXInvalidEXESignature&) {
    // Nothing bound: the upload goes on with the selected file. Any other failure means
    // a container is there but cannot be read, which the user must hear about.
    return std::nullopt;
  }
  TFileList entries;
  ReadDirectory(entries, container);
  if (entries.Count() == 0) {
    return std::nullopt;
  }

  const std::string& rawName = entries[0].Name;
  std::string fileName = EntryFileName(rawName);
  TMemoryStream content;
  ExtractNamedEntry(rawName, container, content, password);

  TRunFolder folder = TRunFolder::Create();
  WriteWholeFile(folder.Descriptor(), fileName, folder.Path() + fileName, content.Bytes(), kExtractedFileMode);
  return TExtractedEntry(std::move(folder), std::move(fileName));
}

}  // namespace chipfeed::bound
