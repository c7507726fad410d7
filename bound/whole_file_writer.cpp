/*
 * Replaces a file whole on POSIX. The target's folder is opened once, and every later step works
 * relative to that descriptor. The bytes go to a new hidden file with a random name in that
 * folder, which is written, given its mode, synced, closed and then renamed over the target.
 * TTemporaryName unlinks the temporary file if any step throws, until Release marks the rename as
 * done.
 */
#include "whole_file_writer.h"

#include "file_descriptor.h"
#include "stream_errors.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace chipfeed::bound {

namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kTemporaryMode = 0600;
const char kTemporaryPrefix[] = ".chipfeed-";
const char kTemporarySuffix[] = ".part";

// Eight characters, each picked uniformly from the 36 in kAlphabet; sizeof also counts the closing
// null, hence the upper bound sizeof - 2 = 35.
std::string RandomTag()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string tag(8, 'x');
    for (char& c : tag) {
        c = kAlphabet[pick(device)];
    }
    return tag;
}

// Removes the temporary file unless the rename took it over.
class TTemporaryName {
public:
    TTemporaryName(int folder, std::string name) : m_Folder(folder), m_Name(std::move(name)) {}
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;
    ~TTemporaryName()
    {
        if (!m_Name.empty()) {
            ::unlinkat(m_Folder, m_Name.c_str(), 0);
        }
    }
    const std::string& Name() const noexcept { return m_Name; }
    void Release() noexcept { m_Name.clear(); }

private:
    int m_Folder = -1;
    std::string m_Name;
};

} // namespace

void WriteWholeFile(const std::string& fileName, std::span<const std::uint8_t> bytes, mode_t mode)
{
    const std::filesystem::path target(fileName);
    const std::string baseName = target.filename().string();
    // A path such as "out/" has an empty file name and nothing to replace, so it is reported as
    // EISDIR.
    if (baseName.empty() || baseName == "." || baseName == "..") {
        throw EFCreateError(fileName, ErrnoText(EISDIR));
    }
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";

    TFileDescriptor folder(
        RetryOnEintr([&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!folder.IsOpen()) {
        throw EFCreateError(fileName, ErrnoText(errno));
    }

    TFileDescriptor file;
    std::string temporaryName;
    // Only EEXIST, a clash with an existing name, leads to another try; after 100 clashes the call
    // fails with EEXIST.
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !file.IsOpen(); ++attempt) {
        temporaryName = kTemporaryPrefix + RandomTag() + kTemporarySuffix;
        file = TFileDescriptor(RetryOnEintr([&] {
            return ::openat(folder.Get(), temporaryName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode);
        }));
        if (!file.IsOpen() && errno != EEXIST) {
            throw EFCreateError(fileName, ErrnoText(errno));
        }
    }
    if (!file.IsOpen()) {
        throw EFCreateError(fileName, ErrnoText(EEXIST));
    }
    TTemporaryName guard(folder.Get(), temporaryName);

    const auto fail = [&](int error) { throw EFCreateError(fileName, ErrnoText(error)); };
    if (!file.WriteAll(bytes.data(), bytes.size())) {
        fail(errno);
    }
    // The mode is set with fchmod after the file was created with 0600, so the umask does not trim
    // it. The file also stays private while its bytes are written.
    if (::fchmod(file.Get(), mode) != 0) {
        fail(errno);
    }
    if (RetryOnEintr([&] { return ::fsync(file.Get()); }) != 0) {
        fail(errno);
    }
    if (file.Close() != 0) {
        fail(errno);
    }
    // The rename comes only after fsync and close succeeded, so the target name never shows partly
    // written data.
    if (::renameat(folder.Get(), guard.Name().c_str(), folder.Get(), baseName.c_str()) != 0) {
        fail(errno);
    }
    guard.Release();
    // Make the new name itself durable; a failure here leaves a complete file, so it is not fatal.
    RetryOnEintr([&] { return ::fsync(folder.Get()); });
}

} // namespace chipfeed::bound
