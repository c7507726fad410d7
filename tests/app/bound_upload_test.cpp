// A firmware file bound to the program's own executable, uploaded by the real program: the
// program is bound with chipfeed-bind (or by hand, for names the binder refuses to write)
// and run unattended without a screen against the virtual target loader. Each run has a
// folder of its own for the bound program and its port mapping, and a temporary folder of
// its own, so the private folder the program extracts into can be inspected.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/app/binder_run.h"
#include "tests/app/hand_made_container.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/target_loader.h"

namespace chipfeed::app::test {
namespace {

// Generous: on a loaded two-core machine a process start alone may take seconds; every
// wait ends as soon as what it waits for happens.
constexpr int kTargetPatienceMs = 60000;

constexpr int kComNumber = 1;
constexpr int kXModemBlock = 128;
constexpr int kLargestXModemBlock = 1024;
constexpr char kPadding = 0x1A;
// Not a whole number of blocks, so the last block carries padding.
constexpr int kEntryLength = 3000;
constexpr std::uint32_t kContentSeed = 20240601;
constexpr int kRepeatedRunLength = 64;
// A copy left by an earlier version of the program, where every upload extracted to the
// same name: it must neither be sent nor touched.
constexpr int kStaleCopyLength = 2 * kEntryLength;
constexpr char kStaleByte = 'S';
constexpr mode_t kPrivateFolderMode = 0700;

const QString kBaud = QStringLiteral("115200");
const QString kIncorrectPassword = QStringLiteral("Incorrect password for the file entry.");

// Firmware-like content: runs that compress well between bytes that do not.
QByteArray EntryContent() {
  std::minstd_rand generator(kContentSeed);
  QByteArray content;
  while (content.size() < kEntryLength) {
    if (content.size() % (2 * kRepeatedRunLength) < kRepeatedRunLength) {
      content.append(static_cast<char>(0xFF));
    } else {
      content.append(static_cast<char>(generator() & 0xFF));
    }
  }
  return content;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

std::string Text(const QStringList& lines) { return lines.join('\n').toStdString(); }

QStringList LinesStartingWith(const QStringList& lines, const QString& prefix) {
  QStringList found;
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) found << line;
  }
  return found;
}

class BoundUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    for (const QString& folder : {ProgramFolder(), TempFolder(), FilesFolder()}) ASSERT_TRUE(QDir().mkpath(folder));
    m_otherFile = FilesFolder() + "/other.bin";
    WriteFile(m_otherFile, "the file selected on the command line, not the bound one\n");
  }

  QString Root() const { return m_root.path(); }
  QString ProgramFolder() const { return Root() + "/program"; }
  QString TempFolder() const { return Root() + "/tmp"; }
  QString FilesFolder() const { return Root() + "/files"; }
  QString BoundProgram() const { return ProgramFolder() + "/chipfeed"; }
  QString PrivateFolder() const { return TempFolder() + "/chipfeed-" + QString::number(::geteuid()); }

  void MapPortTo(const TTargetLoader& target) const {
    WritePortMapping(ProgramFolder() + "/chipfeed.xml", kComNumber, target.Path());
  }

  // The bound program, run the way a development tool runs it: a complete command line
  // that names another file, which exists.
  std::unique_ptr<TOffscreenProgram> RunUnattended() const {
    return std::make_unique<TOffscreenProgram>(
        BoundProgram(), QStringList{"file=" + m_otherFile, "com=" + QString::number(kComNumber), "baud=" + kBaud},
        ProgramFolder(), TempFolder());
  }

  QStringList FilesInPrivateFolder() const { return QDir(PrivateFolder()).entryList(QDir::Files | QDir::Hidden); }

 private:
  QTemporaryDir m_root;
  QString m_otherFile;
};

// --- Entries bound with chipfeed-bind are sent -------------------------------------------

struct TBoundEntryCase {
  const char* EntryName;
  QStringList EntryOptions;  // chipfeed-bind's options for the entry
  int HandshakeByte;
};

void PrintTo(const TBoundEntryCase& row, std::ostream* out) {
  *out << row.EntryName << " " << row.EntryOptions.join(' ').toStdString();
}

class BoundEntryUpload : public BoundUpload, public ::testing::WithParamInterface<TBoundEntryCase> {};

TEST_P(BoundEntryUpload, SendsTheFirstEntryInsteadOfTheSelectedFile) {
  const TBoundEntryCase& row = GetParam();
  const QByteArray content = EntryContent();
  const QString source = FilesFolder() + "/source.dat";
  WriteFile(source, content);
  const TBinderRun bind = RunBinder(QStringList{"-o", BoundProgram(), CHIPFEED_PROGRAM_PATH} + row.EntryOptions +
                                    QStringList{"-n", row.EntryName, source});
  ASSERT_EQ(bind.Status, 0) << bind.Output.toStdString();

  ASSERT_EQ(::mkdir(PrivateFolder().toLocal8Bit().constData(), kPrivateFolderMode), 0);
  ASSERT_EQ(::chmod(PrivateFolder().toLocal8Bit().constData(), kPrivateFolderMode), 0);
  const QString extracted = PrivateFolder() + "/" + row.EntryName;
  WriteFile(extracted, QByteArray(kStaleCopyLength, kStaleByte));

  const QString received = Root() + "/received.bin";
  TTargetLoader target({"--output", received});
  MapPortTo(target);

  const std::unique_ptr<TOffscreenProgram> program = RunUnattended();
  const std::optional<int> status = program->WaitForEnd(kProgramPatienceMs);
  ASSERT_EQ(status, 0) << program->Transcript().toStdString() << target.EventLog().toStdString();

  const QStringList lines = program->Lines();
  const QString offer = QStringLiteral("Sending #%1 ... ").arg(row.HandshakeByte);
  const QStringList offers = LinesStartingWith(lines, "Sending #");
  EXPECT_FALSE(offers.isEmpty()) << Text(lines);
  EXPECT_EQ(offers.count(offer), offers.size()) << Text(lines);
  const auto answered = lines.indexOf(QStringLiteral("Loader returned : %1").arg(row.HandshakeByte));
  const auto finished = lines.indexOf("Finish code : 0");
  EXPECT_GE(answered, 0) << Text(lines);
  EXPECT_GT(finished, answered) << Text(lines);

  // The target writes what it received once the session is over.
  ASSERT_TRUE(target.WaitForExit(kTargetPatienceMs)) << target.EventLog().toStdString();
  ASSERT_EQ(target.ExitCode(), 0) << target.EventLog().toStdString();
  const QByteArray bytes = ReadFile(received);
  EXPECT_TRUE(bytes.startsWith(content)) << "the target received " << bytes.size() << " bytes, not the entry";
  const QByteArray padding = bytes.mid(content.size());
  EXPECT_EQ(padding.count(kPadding), padding.size());
  EXPECT_EQ(bytes.size() % kXModemBlock, 0);
  EXPECT_LT(padding.size(), kLargestXModemBlock);

  // The run's own copy went with the upload; a file that was there before is not the
  // program's to touch.
  EXPECT_EQ(QDir(PrivateFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(ReadFile(extracted), QByteArray(kStaleCopyLength, kStaleByte));
}

INSTANTIATE_TEST_SUITE_P(Entries, BoundEntryUpload,
                         ::testing::Values(TBoundEntryCase{"fw.bin", {"-l", "9", "-e"}, 123},
                                           // The handshake follows the extracted name, whatever file was selected.
                                           TBoundEntryCase{"cal.EEP", {"-e"}, 124},
                                           TBoundEntryCase{"eeprom.eep", {"-l", "1"}, 124}),
                         [](const auto& info) {
                           std::string label = info.param.EntryName;
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

// --- Entries that cannot be extracted end the upload before the port is opened -----------

TEST_F(BoundUpload, WrongPasswordEndsTheUploadBeforeThePortIsOpened) {
  const QString source = FilesFolder() + "/fw.bin";
  WriteFile(source, EntryContent());
  const TBinderRun bind = RunBinder({"-o", BoundProgram(), CHIPFEED_PROGRAM_PATH, "-p", "other", "-e", source});
  ASSERT_EQ(bind.Status, 0) << bind.Output.toStdString();

  TTargetLoader target({});
  MapPortTo(target);

  const std::unique_ptr<TOffscreenProgram> program = RunUnattended();
  const std::optional<int> status = program->WaitForEnd(kProgramPatienceMs);
  EXPECT_EQ(status, 1) << program->Transcript().toStdString();

  const QStringList lines = program->Lines();
  EXPECT_TRUE(lines.contains(kIncorrectPassword)) << Text(lines);
  EXPECT_TRUE(LinesStartingWith(lines, "Sending #").isEmpty()) << Text(lines);
  EXPECT_TRUE(LinesStartingWith(lines, "Loader returned : ").isEmpty()) << Text(lines);

  // The target would log every byte that reached it.
  target.Stop();
  const QString events = target.EventLog();
  EXPECT_TRUE(events.contains("waiting for the handshake")) << events.toStdString();
  EXPECT_FALSE(events.contains("byte")) << events.toStdString();

  // Nothing is written before the entry is fully extracted.
  EXPECT_TRUE(FilesInPrivateFolder().isEmpty()) << Text(FilesInPrivateFolder());
}

// Names that would put the extracted file outside the private folder. The binder refuses to
// write them, so the container is made by hand.
struct THostileNameCase {
  const char* Label;
  const char* Pattern;  // %1 is the test's root folder, outside the program's temporary folder
};

void PrintTo(const THostileNameCase& row, std::ostream* out) { *out << row.Pattern; }

class BoundHostileEntryName : public BoundUpload, public ::testing::WithParamInterface<THostileNameCase> {};

TEST_P(BoundHostileEntryName, IsRefusedAndNothingIsWritten) {
  const QString name = QString::fromLatin1(GetParam().Pattern).replace("%1", Root());
  ASSERT_TRUE(QFile::copy(CHIPFEED_PROGRAM_PATH, BoundProgram()));
  {
    QFile program(BoundProgram());
    ASSERT_TRUE(program.open(QIODevice::Append));
    const QByteArray container = StoredEntryContainer(name.toLocal8Bit(), EntryContent());
    ASSERT_EQ(program.write(container), container.size());
  }
  ASSERT_TRUE(QFile::setPermissions(BoundProgram(), QFile::permissions(BoundProgram()) | QFile::ExeOwner));

  TTargetLoader target({});
  MapPortTo(target);

  const std::unique_ptr<TOffscreenProgram> program = RunUnattended();
  const std::optional<int> status = program->WaitForEnd(kProgramPatienceMs);
  EXPECT_EQ(status, 1) << program->Transcript().toStdString();

  const QStringList lines = program->Lines();
  const QStringList refusals = LinesStartingWith(lines, "The file entry name \"");
  EXPECT_EQ(refusals.size(), 1) << Text(lines);
  EXPECT_EQ(refusals.filter("is not a plain file name").size(), refusals.size()) << Text(refusals);
  EXPECT_TRUE(LinesStartingWith(lines, "Sending #").isEmpty()) << Text(lines);

  EXPECT_FALSE(QFile::exists(QDir(PrivateFolder()).filePath(name)));
  QStringList written;
  for (QDirIterator found(Root(), {"evil"}, QDir::AllEntries | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
       found.hasNext();)
    written << found.next();
  EXPECT_TRUE(written.isEmpty()) << Text(written);
  EXPECT_TRUE(FilesInPrivateFolder().isEmpty()) << Text(FilesInPrivateFolder());
}

INSTANTIATE_TEST_SUITE_P(Names, BoundHostileEntryName,
                         ::testing::Values(THostileNameCase{"ParentFolder", "../evil"},
                                           THostileNameCase{"AbsolutePath", "%1/evil"}),
                         [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
}  // namespace chipfeed::app::test
