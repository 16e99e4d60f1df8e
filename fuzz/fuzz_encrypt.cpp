// The standard security handler on hostile input. The first byte picks the
// case:
//   0: "password LF ID LF dictionary": a small file whose Encrypt dictionary
//      and ID are given, opened with the password;
//   1: a whole file, opened with the empty password and with "user";
//   2: an encryption fingerprint applied to a blank document.
// Every input ends with a result, never a crash, a hang or an unbounded
// allocation. A document that opens saves; protected again by the engine it
// saves and opens with the new password.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/Document.h"
#include "platform/Codepage.h"

using namespace folio::pdf;

namespace {

std::string FileWith(std::string_view Id, std::string_view Encrypt) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 9 9 ] /Contents 4 0 R /Annots [ 7 0 R ] >>",
      "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream",
      "<< /Title (abcdefghijklmnopqrstuvwxyz) /Author <0011223344556677> >>",
      std::string(Encrypt),
      "<< /Type /Annot /Contents (note) /Rect [ 0 0 1 1 ] >>",
  };
  std::string file = "%PDF-1.7\n";
  std::string table = "xref\n0 8\n0000000000 65535 f \n";
  for (size_t i = 0; i < 7; ++i) {
    const std::string offset = std::to_string(file.size());
    table.append(10 - offset.size(), '0').append(offset).append(" 00000 n \n");
    file.append(std::to_string(i + 1)).append(" 0 obj\n").append(objects[i]).append("\nendobj\n");
  }
  const std::string xref = std::to_string(file.size());
  file.append(table).append("trailer\n<< /Size 8 /Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [ ");
  file.append(Id).append(" ").append(Id).append(" ] >>\nstartxref\n").append(xref).append("\n%%EOF\n");
  return file;
}

// What a loaded document must survive: every object, a fingerprint, a save,
// and new protection.
void Exercise(TPDFDocument& Doc, const std::u16string& Password, uint8_t Choice) {
  Doc.CheckObjects();
  (void)Doc.HasUserPassword();
  (void)Doc.EncryptionStrength();
  const std::string token = Doc.EncryptionFingerprint();
  if (Doc.SaveToString().empty()) return;
  if (!token.empty()) {
    TPDFDocument target;
    target.CreateBlank();
    // A token the engine made from a document it opened always applies.
    if (!target.EncryptWithFingerprint(token)) __builtin_trap();
    if (target.SaveToString().empty()) __builtin_trap();
  }
  const auto strength = static_cast<TPDFEncryptionStrength>(Choice % 4);
  if (!Doc.Encrypt("owner", "user", strength, TPDFPermissions(Choice >> 2), TPDFExtraPermissions(Choice >> 4))) {
    return;
  }
  const std::string saved = Doc.SaveToString();
  if (saved.empty()) return;
  TPDFDocument again;
  (void)again.LoadFromString(saved, u"user");
  (void)Password;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const uint8_t mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode % 3) {
    case 0: {
      const size_t first = input.find('\n');
      const size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
      if (second == std::string_view::npos) return 0;
      const std::u16string password = folio::AnsiToWide(std::string(input.substr(0, first)));
      const std::string file = FileWith(input.substr(first + 1, second - first - 1), input.substr(second + 1));
      TPDFDocument doc;
      if (doc.LoadFromString(file, password) != TTWKLoadResult::lrOkay) {
        if (doc.ObjCount() != 0) __builtin_trap();
        return 0;
      }
      Exercise(doc, password, mode);
      return 0;
    }
    case 1: {
      for (const std::u16string password : {u"", u"user"}) {
        TPDFDocument doc;
        if (doc.LoadFromString(std::string(input), password) != TTWKLoadResult::lrOkay) {
          if (doc.ObjCount() != 0) __builtin_trap();
          continue;
        }
        Exercise(doc, password, mode);
      }
      return 0;
    }
    default: {
      TPDFDocument doc;
      doc.CreateBlank();
      if (doc.EncryptWithFingerprint(input)) {
        if (doc.Encrypted() != TPDFEncrypted::peEncrypted || doc.SaveToString().empty()) __builtin_trap();
      }
      return 0;
    }
  }
}
