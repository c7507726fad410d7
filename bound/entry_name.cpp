/*
 * Turns the stored bytes of an entry name into a UTF-8 file name that stays inside one folder.
 * EntryFileName keeps a name that passes the strict UTF-8 check, reads any other name as
 * ISO-8859-1 and converts it, and then applies IsPlainEntryName to the result. The length limit
 * therefore applies to the converted bytes, which can be up to twice the stored ones.
 */
#include "bound/entry_name.h"

#include "bound/bound_exceptions.h"
#include "bound/container_format.h"

#include <cstdint>
#include <string>

namespace chipfeed::bound {

namespace {

// UTF-8 as RFC 3629 defines it: shortest form only, no surrogates, nothing past U+10FFFF.
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kFirstSurrogate = 0xD800;
constexpr std::uint32_t kLastSurrogate = 0xDFFF;
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationTag = 0x80;
constexpr unsigned char kContinuationBits = 0x3F;
constexpr int kBitsPerContinuation = 6;

// Describes one multi-byte form: a lead byte whose bits under Mask equal Tag starts a sequence of
// Length bytes, and its code point must be at least SmallestCodePoint to be in shortest form.
struct TLeadByte {
  unsigned char Mask;
  unsigned char Tag;
  std::size_t Length;
  std::uint32_t SmallestCodePoint;
};

constexpr TLeadByte kLeadBytes[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

bool IsValidUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Bytes below 0x80 are complete one-byte characters.
    if (lead < kContinuationTag) {
      ++i;
      continue;
    }
    const TLeadByte* form = nullptr;
    for (const TLeadByte& candidate : kLeadBytes) {
      if ((lead & candidate.Mask) == candidate.Tag) {
        form = &candidate;
        break;
      }
    }
    // A byte that matches no form fails, such as a stray continuation byte or 0xF8 and above. So
    // does a sequence cut off by the end of the text.
    if (form == nullptr || text.size() - i < form->Length) {
      return false;
    }
    std::uint32_t codePoint = lead & static_cast<unsigned char>(~form->Mask);
    for (std::size_t k = 1; k < form->Length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & kContinuationMask) != kContinuationTag) {
        return false;
      }
      codePoint = (codePoint << kBitsPerContinuation) | (next & kContinuationBits);
    }
    // Rejects overlong and out-of-range forms: C0 80 decodes to 0, which is below 0x80, and F5 80
    // 80 80 decodes to 0x140000, which is above 0x10FFFF.
    if (codePoint < form->SmallestCodePoint || codePoint > kMaxCodePoint ||
        (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate)) {
      return false;
    }
    i += form->Length;
  }
  return true;
}

// Every ISO-8859-1 byte is the code point of the same number.
std::string Latin1ToUtf8(std::string_view text) {
  constexpr unsigned char kTwoByteLead = 0xC0;
  std::string converted;
  converted.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kContinuationTag) {
      converted += c;
    } else {
      // Bytes 0x80 to 0xFF become two bytes: 0xE9 gives 0xC3 (0xC0 | 3), then 0xA9 (0x80 | 0x29).
      converted += static_cast<char>(kTwoByteLead | (byte >> kBitsPerContinuation));
      converted += static_cast<char>(kContinuationTag | (byte & kContinuationBits));
    }
  }
  return converted;
}

}  // namespace

bool IsPlainEntryName(std::string_view name) noexcept {
  // Length is counted in bytes. The separator set below is built with an explicit length of 3 so
  // that the NUL byte is part of it; a plain literal would stop before it.
  if (name.empty() || name == "." || name == ".." || name.size() > format::kMaxNameLength) {
    return false;
  }
  // Both separators: names written for other platforms use the backslash.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void ValidateEntryName(std::string_view name) {
  if (!IsPlainEntryName(name)) {
    throw EBXInvalidEntryName(std::string(name));
  }
}

std::string EntryFileName(std::string_view rawName) {
  std::string name = IsValidUtf8(rawName) ? std::string(rawName) : Latin1ToUtf8(rawName);
  ValidateEntryName(name);
  return name;
}

}  // namespace chipfeed::bound
