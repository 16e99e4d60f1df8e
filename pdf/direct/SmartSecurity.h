#pragma once
// The direct-access layer's security: TSmartPDFInfo holds what the layer
// needs to know about one file opened by a TSmartPDFReader (encryption
// parameters and state, identifier, catalog, information dictionary, page
// root, form, password); its TSmartPDFCrypt is the standard security
// handler that checks passwords, derives keys, builds new encryption and
// enciphers or deciphers the strings and streams of one object at a time.
//
// Passwords here are bytes as the file's handler reads them (see
// EncodedPassword). The dictionaries and references of TSmartPDFInfo are
// objects of the reader's structure and belong to it.
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/EncryptionState.h"
#include "pdf/core/Extra.h"
#include "pdf/core/Structure.h"
#include "pdf/direct/SmartReader.h"

namespace folio::pdf {

enum class TSmartPDFEncrypted { spDecrypted, spEncrypted, spUnknownEncryption };
enum class TSmartPDFEncryptionStrength { ssStd, ss128Bit, ssAES128Bit, ssAES256Bit, ssVariable };
enum class TSmartPDFEncryptionAlgorithm { eaRC4, eaAES };
enum class TSmartPDFPermission { spCanPrint, spCanCopy, spCanChange, spCanAddNotes };
enum class TSmartPDFExtraPermission { spCanFillFields, spCanCopyAccess, spCanAssemble, spCanPrintFull };
// One bit per enumerator, indexed by its value.
using TSmartPDFPermissions = std::bitset<4>;
using TSmartPDFExtraPermissions = std::bitset<4>;

// The parameters of a file's Encrypt dictionary.
struct TSmartPDFEncryption {
  // Bits for RC4; the crypt filter's value for AES (32 for AES-256).
  int32_t Length = 0;
  int32_t R = 0;
  int32_t V = 0;
  std::string O, U;
  uint32_t P = 0;
  TSmartPDFEncryptionAlgorithm Algorithm = TSmartPDFEncryptionAlgorithm::eaRC4;
  std::string OE, UE, Perms;
  bool EncryptMetadata = true;
};

// One level of a form field's parent chain: the field's dictionary and the
// number and generation of the object that holds it.
struct TFieldLevel {
  TPDFDictionary* Dict = nullptr;
  int32_t ObjNum = 0;
  int32_t GenNum = 0;
};

// A field's full name: the chain is walked up from Field by Up (a level
// without a dictionary ends it), never past a level met before nor beyond
// kMaxFieldDepth levels, which no form reaches; Name gives each level's own
// name. The names join from the top down, each after a "." when the name
// above it is not empty.
std::u16string FieldFullName(const TFieldLevel& Field, const std::function<TFieldLevel(const TFieldLevel&)>& Up,
                             const std::function<std::u16string(const TFieldLevel&)>& Name);
inline constexpr int kMaxFieldDepth = 64;

class TSmartPDFCrypt : public TObject {
public:
  TSmartPDFCrypt(const TSmartPDFEncryption& Parm, TSmartPDFEncrypted Encrypted, std::string FileID);

  // Accepts a user or owner password: the file key becomes the key of
  // every object; a wrong one clears the accepted password.
  void SetPassword(const std::string& NewPassword);
  // Both recompute EncryptionKey and the strength.
  bool IsUserPassword(const std::string& Password);
  bool IsOwnerPassword(const std::string& Password);
  void SetupEncryption(const std::string& OwnerPassword, const std::string& UserPassword,
                       TSmartPDFEncryptionStrength Strength, TSmartPDFPermissions Perm,
                       TSmartPDFExtraPermissions ExtraPerm);
  // The security code of one item (see the table in SmartSecurity.cpp).
  int32_t SecurityInfo(int32_t SecurityItem);
  std::string ObjectKey(int32_t ObjNum, int32_t GenNum) const;
  void EncryptValue(std::string_view Key, TPDFObject* Obj) const;
  void DecryptValue(std::string_view Key, TPDFObject* Obj) const;
  // One string's bytes deciphered, for reading a value without changing it.
  std::string DecryptBytes(std::string_view Key, std::string_view Bytes) const;

  TSmartPDFEncrypted Encrypted() const { return FEncrypted; }
  TSmartPDFEncryptionStrength Strength() const { return FEncryptionStrength; }
  const TSmartPDFEncryption& Encryption() const { return FEncryption; }
  bool PasswordAccepted() const { return !FPassword.empty(); }
  int32_t GetPermKey() const { return static_cast<int32_t>(PermKey); }
  const std::string& GetOwnerKey() const { return OwnerKey; }
  const std::string& GetUserKey() const { return UserKey; }
  const std::string& GetOwnerEncKey() const { return OwnerEncKey; }
  const std::string& GetUserEncKey() const { return UserEncKey; }
  const std::string& GetPermsKey() const { return PermsKey; }
  void SetFileID(std::string FileID) { FFileID = std::move(FileID); }

  // The revision new AES-256 encryption is written with.
  static constexpr int32_t kWrittenAES256Revision = 6;

private:
  void SetPermKey(uint32_t P);
  void SetStrengthFromParameters();
  void ComputeKeys();
  void ComputeAES256Keys();
  void EncodePermKey();
  size_t KeyLength() const;
  bool Revision3Rules() const;
  // Whether Password is the user password of a file key of Shape; leaves
  // EncryptionKey at that key.
  bool UserPasswordFits(const std::string& Password, const TRC4KeyShape& Shape);
  // The shapes a file key is tried in, the declared one first (RC4 keys
  // of other lengths too: writers disagree on what Length says).
  std::vector<TRC4KeyShape> KeyShapes() const;
  // Takes the length of the key a password opened.
  void TakeKeyShape(const TRC4KeyShape& Shape);
  bool CheckAES256(const std::string& Password, bool Owner);
  std::string Cipher(std::string_view Key, std::string_view Bytes, bool Encipher) const;

  std::string IndObjEncKey;
  std::string EncryptionKey;
  std::string FPassword;
  TSmartPDFEncryption FEncryption;
  TSmartPDFEncrypted FEncrypted;
  uint32_t PermKey = 0;
  TSmartPDFPermissions FPermissions;
  TSmartPDFExtraPermissions FExtraPermissions;
  TSmartPDFEncryptionStrength FEncryptionStrength = TSmartPDFEncryptionStrength::ssStd;
  std::string OwnerKey, UserKey;
  std::string FOwnerPassword, FUserPassword;
  bool MalformedPermKey = false;
  std::string OwnerEncKey, UserEncKey, PermsKey;
  std::string FFileID;
};

class TSmartPDFInfo : public TObject {
public:
  // Hooks itself into the reader's events (the reader must outlive it),
  // reads the encryption parameters and the identifier and gives the
  // handler InitialPassword. With NoBasic the catalog and the form are
  // read as well when the password allows.
  TSmartPDFInfo(TSmartPDFReader& Reader, const std::string& InitialPassword, bool NoBasic);
  ~TSmartPDFInfo() override;

  void GetBasic();
  // Gives the handler Value and reads the catalog.
  void SetPassword(const std::string& Value);
  bool CheckPassword(const std::string& Password);
  bool IsOwnerPassword();
  // Password characters as this file's handler reads them (PDFDocEncoding
  // for revisions 2 to 4, UTF-8 for 5 and 6); nothing when one cannot be
  // encoded there.
  std::optional<std::string> EncodedPassword(std::u16string_view Password) const;

  void CryptObject(TPDFObject* Obj, int32_t ObjNum, int32_t GenNum);
  void DecryptObject(TPDFObject* Obj, int32_t ObjNum, int32_t GenNum);
  // Sets up new encryption, adds Encrypt (object NewObjNum, generation
  // NewGenNum) to the reader's trailer and answers the new Encrypt dictionary.
  TPDFDictionary* Encrypt(const std::string& Owner, const std::string& User, TSmartPDFEncryptionStrength Strength,
                          TSmartPDFPermissions Perm, TSmartPDFExtraPermissions ExtraPerm, int32_t NewObjNum,
                          int32_t NewGenNum = 0);
  std::string SecurityInfo(int32_t Item) { return std::to_string(Crypt->SecurityInfo(Item)); }
  // An entry of the information dictionary as text (deciphered copy).
  std::u16string GetInfoValue(std::string_view Key);
  // The catalog's XML metadata, decoded (and deciphered when enciphered).
  std::string GetMetadata();
  bool ContainsUsageRights();
  std::u16string GetUsageRightsName();
  // Appends the number of the form's unsigned signature fields (those of
  // its Fields array without a signature dictionary as value), then their
  // full names as UTF-8.
  void GetBlankSignatureNames(TTarnwickStringList& SL);
  // The full name of the field Field (object ObjNum): its parents' full
  // name, a dot, its own T, deciphered when the file is encrypted
  // (FieldFullName over the reader's objects).
  std::u16string GetFieldFullName(TPDFDictionary* Field, int32_t ObjNum, int32_t GenNum);
  // The text of a string or a stream held by object ObjNum, deciphered as
  // a copy when the file is encrypted (the value keeps its bytes).
  std::u16string ValueText(TPDFObject* Value, int32_t ObjNum, int32_t GenNum);

  const std::string& Version() const { return FVersion; }
  // The document identifier: nothing assigns one, so it is always empty
  // (the file identifier is the first string of the trailer's ID).
  const std::string& DocID() const { return FDocID; }
  // The password SetPassword gave.
  const std::string& Password() const { return FPassword; }
  TSmartPDFEncrypted Encrypted() const { return FEncrypted; }
  const TSmartPDFEncryption& Encryption() const { return FEncryption; }
  int32_t PageCount() const { return FPageCount; }
  int32_t FormFieldCount() const { return FFieldCount; }
  TPDFDictionary* RootDict() const { return FRootDict; }
  TPDFIndRef* RootRef() const { return FRootRef; }
  TPDFDictionary* InfoDict() const { return FInfoDict; }
  TPDFIndRef* InfoRef() const { return FInfoRef; }
  TPDFDictionary* PagesDict() const { return FPagesDict; }
  TPDFIndRef* PagesRef() const { return FPagesRef; }
  TPDFDictionary* EncryptDict() const { return FEncryptDict; }
  TPDFDictionary* AcroFormDict() const { return FAcroFormDict; }
  TSmartPDFCrypt& GetCrypt() { return *Crypt; }
  TSmartPDFReader& Reader() { return FReader; }

private:
  void ReadEncryptionDict();
  std::string ReadFileID() const;
  void ReadBasicInfo();
  void ReadAcroForm();
  TPDFObject* Resolve(TPDFObject* Value);

  int32_t FPageCount = 0;
  TPDFDictionary* FRootDict = nullptr;
  TPDFIndRef* FRootRef = nullptr;
  TPDFDictionary* FInfoDict = nullptr;
  TPDFIndRef* FInfoRef = nullptr;
  TPDFDictionary* FPagesDict = nullptr;
  TPDFIndRef* FPagesRef = nullptr;
  TPDFDictionary* FEncryptDict = nullptr;
  TPDFDictionary* FAcroFormDict = nullptr;
  TSmartPDFReader& FReader;
  std::string FVersion;
  TSmartPDFEncrypted FEncrypted = TSmartPDFEncrypted::spDecrypted;
  TSmartPDFEncryption FEncryption;
  std::string FPassword;
  int32_t FFieldCount = 0;
  std::unique_ptr<TSmartPDFCrypt> Crypt;
  std::string FDocID;
};

}  // namespace folio::pdf
