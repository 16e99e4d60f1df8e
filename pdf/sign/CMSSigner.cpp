// The document signer's cryptography over OpenSSL.
#include "pdf/sign/CMSSigner.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <string>

namespace folio::pdf {

namespace {

struct TBioFree {
  void operator()(BIO* B) const { BIO_free(B); }
};
struct TPkcs12Free {
  void operator()(PKCS12* P) const { PKCS12_free(P); }
};
struct TCmsFree {
  void operator()(CMS_ContentInfo* C) const { CMS_ContentInfo_free(C); }
};
using TBio = std::unique_ptr<BIO, TBioFree>;

// The BIO reads Bytes in place without copying them, so they must outlive it. OpenSSL takes the
// length as an int, so longer input gives null, which Load reports as NotAKeyFile.
TBio MemoryBio(std::string_view Bytes) {
  if (Bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return TBio(BIO_new_mem_buf(Bytes.data(), static_cast<int>(Bytes.size())));
}

// PEM's password callback: the password as given.
int PasswordCallback(char* Buffer, int Size, int /*Writing*/, void* Data) {
  const auto* password = static_cast<const std::string*>(Data);
  if (Size <= 0) return 0;
  const int length = static_cast<int>(std::min<size_t>(password->size(), static_cast<size_t>(Size)));
  password->copy(Buffer, static_cast<size_t>(length));
  return length;
}

bool LooksLikePEM(std::string_view Bytes) { return Bytes.find("-----BEGIN ") != std::string_view::npos; }

}  // namespace

// Owns what Load reads. The free functions used here accept null, so Load may return at any step
// with only some fields set. Once stored in FKeys, Key and Certificate are both set and match each
// other, which the other methods rely on without checking again.
struct TCMSSigner::TKeys {
  EVP_PKEY* Key = nullptr;
  X509* Certificate = nullptr;
  STACK_OF(X509) * Chain = nullptr;
  ~TKeys() {
    EVP_PKEY_free(Key);
    X509_free(Certificate);
    sk_X509_pop_free(Chain, X509_free);
  }
};

TCMSSigner::TCMSSigner() = default;
TCMSSigner::~TCMSSigner() = default;

TCredentialsResult TCMSSigner::Load(std::string_view FileBytes, std::string_view Password) {
  // The old keys go first and the new ones are built aside, so after a failed Load the signer
  // holds none, even if an earlier Load had succeeded.
  FKeys.reset();
  auto keys = std::make_unique<TKeys>();
  const std::string password(Password);
  if (LooksLikePEM(FileBytes)) {
    // Certificates first (the first is the signer's), then the key.
    TBio in = MemoryBio(FileBytes);
    if (!in) return TCredentialsResult::NotAKeyFile;
    keys->Chain = sk_X509_new_null();
    while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
      if (!keys->Certificate)
        keys->Certificate = certificate;
      else
        sk_X509_push(keys->Chain, certificate);
    }
    // The loop ends by failing to find another certificate, which leaves an error queued. The key
    // is then read through a fresh BIO, since the first one is at its end and the key may stand
    // before the certificates.
    ERR_clear_error();
    in = MemoryBio(FileBytes);
    keys->Key = PEM_read_bio_PrivateKey(in.get(), nullptr, PasswordCallback, const_cast<std::string*>(&password));
    if (!keys->Key) {
      // A key block that did not open is a password matter; no block at all is no key.
      const bool hasKey = FileBytes.find("PRIVATE KEY-----") != std::string_view::npos;
      ERR_clear_error();
      // The searched text ends the header of plain, encrypted and algorithm-specific key blocks
      // alike, for example "BEGIN ENCRYPTED PRIVATE KEY-----".
      return hasKey ? TCredentialsResult::WrongPassword : TCredentialsResult::NoPrivateKey;
    }
  } else {
    TBio in = MemoryBio(FileBytes);
    std::unique_ptr<PKCS12, TPkcs12Free> p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
    if (!p12) {
      ERR_clear_error();
      return TCredentialsResult::NotAKeyFile;
    }
    // PKCS #12 can encode an empty password as an empty string or as no password at all, so when
    // none is given both forms are tried before the answer is WrongPassword.
    if (!PKCS12_verify_mac(p12.get(), password.c_str(), static_cast<int>(password.size())) &&
        !(password.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0))) {
      ERR_clear_error();
      return TCredentialsResult::WrongPassword;
    }
    if (!PKCS12_parse(p12.get(), password.c_str(), &keys->Key, &keys->Certificate, &keys->Chain)) {
      ERR_clear_error();
      return TCredentialsResult::WrongPassword;
    }
    if (!keys->Key) return TCredentialsResult::NoPrivateKey;
  }
  // The null test must come first, as a file can hold a key without any certificate.
  if (!keys->Certificate || X509_check_private_key(keys->Certificate, keys->Key) != 1) {
    ERR_clear_error();
    return TCredentialsResult::NoCertificate;
  }
  FKeys = std::move(keys);
  return TCredentialsResult::Loaded;
}

// An upper estimate made without signing. With a 2048-bit RSA key the signature value takes 256
// bytes, so the sum starts at 4096 + 512 = 4608, and the DER length of each certificate is added;
// i2d_X509 with a null output only measures.
size_t TCMSSigner::SignatureSizeLimit() const {
  if (!FKeys) return 0;
  // The certificates, the signature value and room for the structure and
  // signed attributes around them.
  size_t size = 4096 + static_cast<size_t>(EVP_PKEY_get_size(FKeys->Key)) * 2;
  size += static_cast<size_t>(i2d_X509(FKeys->Certificate, nullptr));
  for (int i = 0; FKeys->Chain && i < sk_X509_num(FKeys->Chain); ++i)
    size += static_cast<size_t>(i2d_X509(sk_X509_value(FKeys->Chain, i), nullptr));
  return size;
}

// The CMS structure and the chain of hashing filters over a sink that
// drops the data: what is written to Data is hashed and forgotten.
struct TCMSSignature::TState {
  std::unique_ptr<CMS_ContentInfo, TCmsFree> Cms;
  BIO* Data = nullptr;
  bool Failed = false;
  // Frees the whole filter chain, not just its first BIO; this runs before the Cms member is
  // destroyed.
  ~TState() {
    if (Data) BIO_free_all(Data);
  }
};

TCMSSignature::TCMSSignature() = default;
TCMSSignature::~TCMSSignature() = default;
TCMSSignature::TCMSSignature(TCMSSignature&&) noexcept = default;
TCMSSignature& TCMSSignature::operator=(TCMSSignature&&) noexcept = default;

bool TCMSSignature::Update(std::string_view Bytes) {
  if (!FState || FState->Failed) return false;
  // BIO_write takes an int: large pieces go in parts.
  while (!Bytes.empty()) {
    // A 3 GiB view goes in three pieces of 1 GiB. A short write counts as failure, because the
    // digest would no longer cover every byte.
    const int piece = static_cast<int>(std::min<size_t>(Bytes.size(), 1u << 30));
    if (BIO_write(FState->Data, Bytes.data(), piece) != piece) {
      FState->Failed = true;
      ERR_clear_error();
      return false;
    }
    Bytes.remove_prefix(static_cast<size_t>(piece));
  }
  return true;
}

std::string TCMSSignature::Finish() {
  // Taking the state out of the member is what spends the signature: a second Finish, or an Update
  // after it, finds null.
  const std::unique_ptr<TState> state = std::move(FState);
  std::string der;
  if (!state || state->Failed) return der;
  (void)BIO_flush(state->Data);
  // The digests are read from the chain and the signature is made here, so all data must have been
  // written before.
  if (CMS_dataFinal(state->Cms.get(), state->Data)) {
    const int length = i2d_CMS_ContentInfo(state->Cms.get(), nullptr);
    if (length > 0) {
      der.resize(static_cast<size_t>(length));
      // The second call writes through this pointer and advances it, so it is kept apart from the
      // string's own.
      auto* out = reinterpret_cast<unsigned char*>(der.data());
      if (i2d_CMS_ContentInfo(state->Cms.get(), &out) != length) der.clear();
    }
  }
  ERR_clear_error();
  return der;
}

TCMSSignature TCMSSigner::Begin() const {
  TCMSSignature signature;
  if (!FKeys) return signature;
  // CMS_final's steps, taken one at a time: with the content detached, the
  // data pass through the digest filters into a null sink.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  auto state = std::make_unique<TCMSSignature::TState>();
  state->Cms.reset(CMS_sign(nullptr, nullptr, FKeys->Chain, nullptr, flags));
  // The structure takes its own references to the certificate and key, so a signature in progress
  // does not depend on the signer keeping them.
  if (state->Cms && CMS_add1_signer(state->Cms.get(), FKeys->Certificate, FKeys->Key, EVP_sha256(), flags)) {
    state->Data = CMS_dataInit(state->Cms.get(), nullptr);
  }
  ERR_clear_error();
  // If any step failed, FState stays null, so Update answers false and Finish an empty string.
  if (state->Data) signature.FState = std::move(state);
  return signature;
}

std::string TCMSSigner::Sign(std::initializer_list<std::string_view> Parts) const {
  TCMSSignature signature = Begin();
  for (std::string_view part : Parts) {
    if (!signature.Update(part)) return {};
  }
  return signature.Finish();
}

std::string TCMSSigner::SignerName() const {
  if (!FKeys) return {};
  X509_NAME* subject = X509_get_subject_name(FKeys->Certificate);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  // ASN1_STRING_to_UTF8 allocates the buffer, so it is released once the name is copied.
  OPENSSL_free(utf8);
  return name;
}

}  // namespace folio::pdf
