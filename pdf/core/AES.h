#pragma once
// The string ciphers of the standard security handler: RC4 and AES in CBC
// mode, raw and in the PDF form (16-byte IV first, pad bytes of value n).
// Keys, IVs, plain and cipher text are byte strings.
#include <string>
#include <string_view>

namespace folio::pdf {

// RC4 over Data; enciphering and deciphering are the same operation. Only
// the first 256 key bytes count. An empty key gives the empty string.
std::string RC4CryptString(std::string_view key, std::string_view data);

// AES-CBC without pad bytes; the result has the length of Data. A key that is
// not 16, 24 or 32 bytes long, an IV that is not 16 bytes long, or Data that
// is not a whole number of 16-byte blocks gives the empty string.
std::string AESEncryptCBCString(std::string_view key, std::string_view iv, std::string_view data);
std::string AESDecryptCBCString(std::string_view key, std::string_view iv, std::string_view data);

// The entry point of the revision-6 iterated password hash (AES-128-CBC of
// whole blocks, no pad bytes); the same operation as AESEncryptCBCString.
std::string AESEncryptCBCForHash(std::string_view key, std::string_view iv, std::string_view data);

// A fresh random 16-byte IV followed by the AES-CBC cipher text of Data plus
// n pad bytes of value n (1 to 16). A key of a wrong length gives "".
std::string AESEncryptPadded(std::string_view key, std::string_view data);
// The plain text of IV-plus-cipher-text Data without its pad bytes; the
// empty string when Data is too short, not whole blocks, the key length is
// wrong or the pad bytes are invalid.
std::string AESDecryptPadded(std::string_view key, std::string_view data);

}  // namespace folio::pdf
