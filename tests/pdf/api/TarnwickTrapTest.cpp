// Faults raised deep inside facade operations: each operation fails with its
// own result and last-error code, and the facade stays usable.
#include <functional>
#include <stdexcept>

#include "platform/Random.h"
#include "platform/Stream.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// A stream whose every access fails the way a broken device does.
class TFailingStream : public folio::TStream {
public:
  int64_t Read(void*, int64_t) override { throw std::runtime_error("device gone"); }
  int64_t Write(const void*, int64_t) override { throw std::runtime_error("device gone"); }
  int64_t Seek(int64_t, folio::TSeekOrigin) override { throw std::runtime_error("device gone"); }
  void SetSize(int64_t) override { throw std::runtime_error("device gone"); }
};

class FacadeTrap : public FacadeTest {
protected:
  ~FacadeTrap() override { folio::SetRandomSourceForTesting(nullptr); }
};

struct TFaultCase {
  const char* Name;
  std::function<int32_t(TTarnwick&)> Operation;
  int32_t Result;
  int32_t Code;
};

TEST_F(FacadeTrap, AFaultInsideAnOperationGivesItsFailureResultAndCode) {
  TFailingStream failing;
  const int32_t aes256 = 3;
  const TFaultCase cases[] = {
      {"load from a failing stream", [&](TTarnwick& P) { return P.LoadFromStream(failing, u""); }, 0,
       teInputUnreadable},
      {"save to a failing stream", [&](TTarnwick& P) { return P.SaveToStream(failing); }, 0, teNone},
      {"image from a failing stream", [&](TTarnwick& P) { return P.AddImageFromStream(failing, 0); }, 0, teNone},
      {"encrypt without random bytes",
       [&](TTarnwick& P) {
         folio::SetRandomSourceForTesting([](void*, size_t) { throw std::runtime_error("no entropy"); });
         const int32_t result = P.Encrypt(u"owner", u"user", aes256, P.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1));
         folio::SetRandomSourceForTesting(nullptr);
         return result;
       },
       0, teEncryptionFailed},
  };
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t documents = Pdf.DocumentCount();
    EXPECT_EQ(c.Operation(Pdf), c.Result);
    EXPECT_EQ(Pdf.LastErrorCode(), c.Code);
    // Nothing half-made stays behind, and the facade goes on working.
    EXPECT_EQ(Pdf.DocumentCount(), documents);
    EXPECT_EQ(Pdf.EncryptionAlgorithm(), 0);
    EXPECT_FALSE(Pdf.SaveToString().empty());
  }
}

}  // namespace
}  // namespace folio::pdf::test
