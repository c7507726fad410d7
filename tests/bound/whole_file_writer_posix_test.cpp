/*
 * Checks that WriteWholeFile, given a folder descriptor, writes into the folder the descriptor was
 * opened on even after that folder is renamed and another takes its name. It also checks that the
 * file gets the requested mode, that an existing file is replaced, and that empty, ".", ".." and
 * slashed names are refused with an EFCreateError that names the shown path.
 */
#include "bound/file_descriptor.h"
#include "bound/stream_errors.h"
#include "bound/whole_file_writer.h"
#include "tests/bound/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace chipfeed::bound::test {
namespace {

TEST(WholeFileWriterTest, FolderDescriptorFormWritesWhereTheDescriptorPoints) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "before");
  // O_DIRECTORY makes the open fail unless the path is a folder.
  TFileDescriptor folder(::open((dir / "before").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.IsOpen());
  // Once opened, the folder's path plays no part: a rename must not redirect the file.
  std::filesystem::rename(dir / "before", dir / "after");
  std::filesystem::create_directory(dir / "before");

  const Bytes content = RandomBytes(5000, 7);
  WriteWholeFile(folder.Get(), "fw.bin", "shown/fw.bin", content, 0640);
  EXPECT_EQ(ReadFile(dir / "after" / "fw.bin"), content);
  EXPECT_TRUE(FolderEntries(dir / "before").empty());
  struct stat status {};
  ASSERT_EQ(::stat((dir / "after" / "fw.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Replaces an earlier file whole.
  WriteWholeFile(folder.Get(), "fw.bin", "shown/fw.bin", ToBytes("new"), 0600);
  EXPECT_EQ(ReadFile(dir / "after" / "fw.bin"), ToBytes("new"));

  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b")}) {
    try {
      WriteWholeFile(folder.Get(), name, "shown/" + name, content, 0600);
      ADD_FAILURE() << "no exception for " << name;
    } catch (const EFCreateError& error) {
      // Only the prefix is compared, because the system text that follows differs from one case to
      // another.
      EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"shown/" + name + "\". ", 0), 0u) << error.what();
    }
  }
  // The refused names leave nothing behind; fw.bin is still the only entry.
  EXPECT_EQ(FolderEntries(dir / "after"), std::vector<std::string>{"fw.bin"});
}

}  // namespace
}  // namespace chipfeed::bound::test
