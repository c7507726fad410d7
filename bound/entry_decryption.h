#pragma once

#include <string_view>

namespace chipfeed::bound {

class TMemoryStream;

// What a correct password decrypts an entry's 4-byte check value to. Shared by the reader
// and the binder.
inline constexpr std::string_view kPasswordCheckMarker = "CfOK";

// Verifies the password against the check value at the end of Data, then replaces Data by
// the decrypted body (check value removed), positioned at 0. An empty password leaves Data
// untouched. A wrong password raises EBXIncorrectPassword and leaves Data unchanged.
void DecryptEntryData(std::string_view password, TMemoryStream& data);

// The inverse, for the binder: encrypts Data in place and appends the check value.
// The password must not be empty (an empty one would make the reader skip decryption).
void EncryptEntryData(std::string_view password, TMemoryStream& data);

}  // namespace chipfeed::bound
