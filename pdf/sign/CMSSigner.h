#pragma once
// The document signer's cryptography: a certificate and its private key
// from a PKCS #12 file or a PEM file, and detached CMS signatures
// (SHA-256) made with them. OpenSSL does the work; only CMSSigner.cpp sees
// its headers. Placing the signature in a PDF file is the engine's work.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace folio::pdf {

// Why a key file could not be used, numbered as the facade reports them.
enum class TCredentialsResult {
  Loaded = 0,
  NotAKeyFile = 2,    // neither PKCS #12 nor PEM
  WrongPassword = 3,  // the password does not open it
  NoPrivateKey = 4,   // opened, but no private key in it
  NoCertificate = 5,  // opened, but no certificate matching the key
};

// One signature over bytes given in pieces, so that data of any size are
// signed without being held: the pieces are hashed as they arrive.
class TCMSSignature {
public:
  TCMSSignature();
  ~TCMSSignature();
  TCMSSignature(TCMSSignature&&) noexcept;
  TCMSSignature& operator=(TCMSSignature&&) noexcept;

  // Adds bytes to what is signed; false once anything failed.
  bool Update(std::string_view Bytes);
  // The detached CMS SignedData in DER over every piece given; empty on
  // failure. The signature is then spent: later calls answer empty.
  std::string Finish();

private:
  friend class TCMSSigner;
  struct TState;
  std::unique_ptr<TState> FState;
};

class TCMSSigner {
public:
  TCMSSigner();
  ~TCMSSigner();
  TCMSSigner(const TCMSSigner&) = delete;
  TCMSSigner& operator=(const TCMSSigner&) = delete;

  // The certificate, key and any further certificates of the file's bytes.
  TCredentialsResult Load(std::string_view FileBytes, std::string_view Password);
  // The most bytes Sign can answer with the loaded certificates.
  size_t SignatureSizeLimit() const;
  // A detached CMS SignedData in DER over the parts' bytes in order, with
  // the signing certificate and the file's other certificates; empty on
  // failure or before a successful Load.
  std::string Sign(std::initializer_list<std::string_view> Parts) const;
  // The same signature over pieces given one at a time; one that fails
  // (before a successful Load, or when the library refuses) answers empty
  // from Finish.
  TCMSSignature Begin() const;
  // The common name of the signing certificate's subject, UTF-8.
  std::string SignerName() const;

private:
  struct TKeys;
  std::unique_ptr<TKeys> FKeys;
};

}  // namespace folio::pdf
