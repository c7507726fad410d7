// Fuzz target: the bytes of a settings file through the reader, and the texts of the document
// through every function that turns a stored text into a value.
//
// The reader takes the bytes in memory. Every element's text then goes through the value
// parsers, whatever element it stands in, and the main window's section is read the way the
// window reads it at start-up. A document the reader accepted is also written out and read
// again: the program writes the file back at the end of every run, and the next run must find
// the same document in it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings_element.h"
#include "app/settings/settings_encoding.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_reader.h"
#include "app/settings/settings_values.h"
#include "app/settings/settings_writer.h"
#include "app/settings/stored_placement.h"
#include "app/settings/stored_settings.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace chipfeed::app;
using chipfeed::fuzz::Require;

// The screen the stored placement is looked up for, and the list lengths of the Options menu.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kPixelsPerInch = 96;
constexpr int kPortItems = 16;
constexpr int kBaudItems = 7;

void ApplyPlacement(const TStoredSettings& stored) {
  PlacementApplies(stored, kPixelsPerInch);
  WindowStateFromShowCmd(stored.ShowCmd);
  if (const std::optional<TRect> rect = NormalRect(stored)) {
    Require(rect->Width > 0, "a usable normal rectangle has a width");
  }
}

// Every text through every parser: people edit the file by hand and put anything anywhere.
void ParseAsEveryValue(std::string_view text) {
  const std::optional<int> number = ParseInteger(text);
  Require(ParseIntegerOrNotANumber(text) == number.value_or(kNotANumber), "an integer reads the same both ways");
  ParseBoolean(text);
  ListIndexOrNone(number.value_or(kNotANumber), kPortItems);

  TStoredSettings stored;
  stored.ShowCmd = number;
  stored.PixelsPerInch = number;
  stored.MinMaxPos = ParseMinMaxPos(text);
  stored.NormPos = ParseNormPos(text);
  stored.PlacementStored = true;
  ApplyPlacement(stored);
}

void VisitValues(const TSettingsElement& element) {
  const std::string clean = CleanElementName(element.Name);
  Require(!clean.empty(), "a cleaned element name is not empty");
  ParseAsEveryValue(element.Text);
  for (const auto& [name, value] : element.Attributes) ParseAsEveryValue(value);
  for (const TSettingsElement& child : element.Children) VisitValues(child);
}

// The main window's section as the settings file holds it after Load: the document's own
// elements, written in through the file's interface.
void ReadAsTheWindowDoes(const TSettingsElement& root) {
  TSettingsFile file;
  if (const TSettingsElement* form = FindLastChild(root, kFormSection)) {
    for (const TSettingsElement& value : form->Children) file.WriteString(kFormSection, value.Name, value.Text);
  }
  const TStoredSettings stored = file.ReadStored(kScreenWidth, kScreenHeight);
  ApplyPlacement(stored);
  if (stored.cboCOM_ItemIndex) ListIndexOrNone(*stored.cboCOM_ItemIndex, kPortItems);
  if (stored.cboBaud_ItemIndex) ListIndexOrNone(*stored.cboBaud_ItemIndex, kBaudItems);
}

// A byte that is not UTF-8 is held as read for the run and written as the ISO-8859-1
// character of its value; that is the text a written file gives back.
std::string AsWritten(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const TDecodedCharacter c = DecodeUtf8(text);
    AppendUtf8(out, c.CodePoint);
    text.remove_prefix(c.Length);
  }
  return out;
}

bool SameAttributes(const TSettingsElement& a, const TSettingsElement& b) {
  if (a.Attributes.size() != b.Attributes.size()) return false;
  for (std::size_t i = 0; i < a.Attributes.size(); ++i) {
    if (AsWritten(a.Attributes[i].first) != AsWritten(b.Attributes[i].first) ||
        AsWritten(a.Attributes[i].second) != AsWritten(b.Attributes[i].second)) {
      return false;
    }
  }
  return true;
}

bool SameElement(const TSettingsElement& a, const TSettingsElement& b) {
  if (AsWritten(a.Name) != AsWritten(b.Name) || !SameAttributes(a, b) || AsWritten(a.Text) != AsWritten(b.Text) ||
      a.Children.size() != b.Children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Children.size(); ++i) {
    if (!SameElement(a.Children[i], b.Children[i])) return false;
  }
  return true;
}

void WriteAndReadAgain(const TReadResult& read) {
  TSettingsWriter writer;
  const std::optional<std::string> written = writer.Render(read.Declaration, *read.Root);
  // A name or comment that the declared encoding cannot hold is not written at all.
  if (!written) return;
  const TReadResult again = ReadSettingsDocument(*written);
  Require(again.Ok, "a written settings file reads without error");
  Require(again.Root.has_value() && SameElement(*read.Root, *again.Root),
          "a written settings file reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TReadResult read = ReadSettingsDocument(bytes);
  if (!read.Ok) {
    Require(!read.Error.empty(), "a refused file says why");
    Require(read.ErrorOffset <= size, "the offset of a fault lies inside the file");
    return 0;
  }
  Require(bytes.find(read.Declaration) != std::string_view::npos, "the declaration is kept as it stood");
  if (!read.Root) return 0;
  VisitValues(*read.Root);
  ReadAsTheWindowDoes(*read.Root);
  WriteAndReadAgain(read);
  return 0;
}
