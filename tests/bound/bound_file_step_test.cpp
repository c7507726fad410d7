#include "bound_exceptions.h"
#include "bound_file_step.h"
#include "bound_password.h"
#include "container_writer.h"
#include "stream_errors.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chipfeed::bound::test {
namespace {

const Bytes kExecutable = ToBytes("pretend executable");

class BoundFileStepTest : public ::testing::Test {
protected:
    std::string Executable(const Bytes& bytes)
    {
        const auto path = m_ExeDir / ("exe" + std::to_string(m_Count++));
        WriteFile(path, bytes);
        return path.string();
    }

    std::string Bound(const std::vector<TRawEntry>& entries) { return Executable(BindRaw(kExecutable, BuildRawContainer(entries))); }

    std::filesystem::path PrivateFolder() const
    {
        return m_Temp.Path() / ("chipfeed-" + std::to_string(::geteuid()));
    }

    TTempDir m_ExeDir;
    TTempDir m_Temp;
    TTmpDirOverride m_TmpDir{m_Temp.Path()};
    int m_Count = 0;
};

TEST_F(BoundFileStepTest, NoBoundFileGivesNothing)
{
    EXPECT_EQ(RunBoundFileStep(Executable(kExecutable), "pw"), std::nullopt);
    EXPECT_EQ(RunBoundFileStep((m_ExeDir / "missing").string(), "pw"), std::nullopt);
    EXPECT_EQ(RunBoundFileStep(Bound({}), "pw"), std::nullopt);
    // The running test program carries no container.
    EXPECT_EQ(RunBoundFileStep("", "pw"), std::nullopt);
    // A directory that does not fit counts as no bound file, like any listing failure.
    Bytes damaged = BuildRawContainer({{"x", 0, {}, 0, 0}});
    damaged[damaged.size() - 4] = 0xFF;
    EXPECT_EQ(RunBoundFileStep(Executable(BindRaw(kExecutable, damaged)), "pw"), std::nullopt);
    EXPECT_TRUE(FolderEntries(m_Temp.Path()).empty());
}

TEST_F(BoundFileStepTest, FirstEntryLandsInThePrivateFolderUnderItsOwnName)
{
    const Bytes first = RandomBytes(4000, 1);
    TContainerWriter writer;
    writer.AddEntry("DATA.EEP", first, 9, true, DefaultBoundPassword());
    writer.AddEntry("other.bin", RandomBytes(10, 2), 0, false, "");
    Bytes file = kExecutable;
    const Bytes container = writer.Build();
    file.insert(file.end(), container.begin(), container.end());

    const auto extracted = RunBoundFileStep(Executable(file), DefaultBoundPassword());
    ASSERT_TRUE(extracted.has_value());
    EXPECT_EQ(*extracted, (PrivateFolder() / "DATA.EEP").string());
    EXPECT_EQ(ReadFile(*extracted), first);
    EXPECT_EQ(FolderEntries(PrivateFolder()), std::vector<std::string>{"DATA.EEP"});

    struct stat status {};
    ASSERT_EQ(::lstat(PrivateFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(BoundFileStepTest, EarlierCopyIsOverwritten)
{
    std::filesystem::create_directory(PrivateFolder());
    ::chmod(PrivateFolder().c_str(), 0700);
    WriteFile(PrivateFolder() / "fw.bin", RandomBytes(9000, 3));
    const auto extracted = RunBoundFileStep(Bound({{"fw.bin", 0, ToBytes("fresh"), 0, 5}}), "");
    ASSERT_TRUE(extracted.has_value());
    EXPECT_EQ(ReadFile(*extracted), ToBytes("fresh"));
    EXPECT_EQ(FolderEntries(PrivateFolder()), std::vector<std::string>{"fw.bin"});
}

TEST_F(BoundFileStepTest, HostileNamesAreRefusedAndNothingIsWritten)
{
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../evil"),
                                   std::string("sub/fw.bin"), std::string("/etc/evil"), std::string("..\\evil"),
                                   std::string("fw\0.bin", 7)}) {
        SCOPED_TRACE(name);
        const std::string exe = Bound({{name, 0, ToBytes("payload"), 0, 7}});
        try {
            RunBoundFileStep(exe, "");
            ADD_FAILURE() << "no exception";
        } catch (const EBXInvalidEntryName& error) {
            EXPECT_NE(std::string(error.what()).find("not a plain file name"), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(FolderEntries(m_Temp.Path()).empty());
    EXPECT_FALSE(std::filesystem::exists(m_ExeDir.Path().parent_path() / "evil"));
}

TEST_F(BoundFileStepTest, ExtractionFailuresPropagateAndLeaveNoFile)
{
    TContainerWriter writer;
    writer.AddEntry("fw.bin", ToBytes("secret"), 0, true, "right");
    Bytes file = kExecutable;
    const Bytes container = writer.Build();
    file.insert(file.end(), container.begin(), container.end());
    const std::string exe = Executable(file);

    EXPECT_THROW(RunBoundFileStep(exe, "wrong"), EBXIncorrectPassword);
    EXPECT_TRUE(FolderEntries(PrivateFolder()).empty());

    // A folder in the way of the file: the file cannot be created.
    std::filesystem::create_directory(PrivateFolder() / "fw.bin");
    try {
        RunBoundFileStep(exe, "right");
        FAIL() << "no exception";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + (PrivateFolder() / "fw.bin").string() + "\". ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(FolderEntries(PrivateFolder()), std::vector<std::string>{"fw.bin"});
}

TEST_F(BoundFileStepTest, UnsafePrivateFolderIsRefused)
{
    const std::string exe = Bound({{"fw.bin", 0, ToBytes("x"), 0, 1}});
    const std::filesystem::path folder = PrivateFolder();
    const auto expectRefused = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_THROW(RunBoundFileStep(exe, ""), ETempFolderError);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    };

    TTempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.Path(), folder);
    expectRefused("symbolic link");
    EXPECT_TRUE(FolderEntries(elsewhere.Path()).empty());

    WriteFile(folder, ToBytes("a file"));
    expectRefused("plain file");

    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0770);
    expectRefused("open to the group");

    if (::geteuid() == 0) {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        expectRefused("owned by another user");
    }
}

} // namespace
} // namespace chipfeed::bound::test
