#pragma once
// zlib compression for every stream the engine writes, and inflation with
// the predictors of the FlateDecode filter. None of these raises: failures
// give an empty result.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/ByteSource.h"
#include "pdf/core/Predictors.h"

namespace folio::pdf {

// Inflates the zlib data its input gives, as its reader asks. A data error,
// or input that ends early, ends the data with what came before it
// (deDamaged); a preset dictionary or any other zlib error ends them too
// (deFailed); input that holds nothing at all is complete. The data are
// complete once their last deflate block ends: the Adler-32 check value
// after it is not read, so a wrong or missing one loses nothing. Bytes
// after the data's end are never read.
class TFlateSource final : public TByteSource {
public:
  // Input is not owned and must outlive the source.
  explicit TFlateSource(TByteSource& Input);
  ~TFlateSource() override;

  uint64_t Taken() const override { return FInput.Consumed(); }

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  // Reads the two bytes of the zlib header; false, having finished the
  // data, when they are missing or name no deflate data.
  bool ReadHeader();

  struct TInflater;
  TFilterInput FInput;
  std::unique_ptr<TInflater> FInflater;
  uint8_t FHeader[2] = {};
  size_t FHeaderRead = 0;
  bool FDone = false;
};

// A zlib stream of Data at zlib's default level; empty Data gives an empty
// result, not a stream of nothing.
std::string FlateCompressString(std::string_view Data);
// The level table: 0 none, 1 fastest, 2 zlib's default, 3 maximum. Another
// index gives an empty result.
std::string FlateCompressLevel(std::string_view Data, int LevelIndex);
// The inflated bytes. A data error, or input that ends early, keeps what was
// produced before it; any other error, and output beyond DecodedSizeLimit(),
// give an empty result.
std::string FlateDecompressString(std::string_view Data);
// Inflates Data into Output, stopping once Limit bytes are out: deLimit
// with those bytes when more would follow. A data error, or input that ends
// early, keeps what came before it (deDamaged); any other error leaves
// Output empty (deFailed). Empty Data are complete.
TDecodeEnd FlateDecompressBounded(std::string_view Data, uint64_t Limit, std::string& Output);
// Inflates Data and undoes the predictor Parms names (see UndoPredictor).
std::string FlateDecodeWithPredictor(std::string_view Data, const TPDFFlateParms& Parms);

}  // namespace folio::pdf
