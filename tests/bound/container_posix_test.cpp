// The container reader where Linux decides: the running program is read through the
// kernel's link to its image.

#include "bound/extract_from_exe.h"
#include "bound/file_descriptor.h"
#include "bound/memory_stream.h"
#include "tests/bound/container_fixture.h"
#include "tests/bound/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

TEST_F(ContainerTest, RunningProgramIsReadThroughItsLinkEvenAfterItWasReplaced) {
  // /proc/self/fd/N behaves as /proc/self/exe does after a rebuild: its text names the
  // old path with " (deleted)", yet opening the link itself reaches the old file.
  const std::string path =
      WriteExecutable(BindRaw(kExecutable, BuildRawContainer({{"old.bin", 0, ToBytes("old"), 0, 3}})));
  const TFileDescriptor image(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(image.IsOpen());
  const std::string rebuilt =
      WriteExecutable(BindRaw(kExecutable, BuildRawContainer({{"new.bin", 0, ToBytes("new"), 0, 3}})), "rebuilt");
  std::filesystem::rename(rebuilt, path);

  TExtractFromEXE reader("/proc/self/fd/" + std::to_string(image.Get()));
  reader.LoadEntries();
  ASSERT_EQ(reader.Entries().Count(), 1u);
  EXPECT_EQ(reader.Entries()[0].Name, "old.bin");
  EXPECT_EQ(reader.SourcePath(), path + " (deleted)");
  // Later reads keep going through the link, not through the path shown.
  TMemoryStream out;
  reader.CopyEntryToStream("old.bin", out, "");
  EXPECT_EQ(Content(out), ToBytes("old"));

  // A path set afterwards is read as a path again.
  reader.SetSourcePath(path);
  reader.LoadEntries();
  EXPECT_EQ(reader.Entries()[0].Name, "new.bin");
}

}  // namespace
}  // namespace chipfeed::bound::test
