#pragma once
// What the JPEG reader and writer share around libjpeg (not for other
// callers): the error manager and the guarded call into the library.
//
// libjpeg reports a fatal error by calling error_exit, which must not return
// to it. Ours jumps (longjmp) back to the JpegTry that made the call, which
// then answers false; the caller turns that into the abort flag or an
// EPxJpegException. Between the jump target and the library no C++ object
// with a destructor may be alive: JpegTry's own frame and the bodies passed
// to it hold none, and the source and destination routines catch every
// exception of the streams before they return to the library.
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>
#include <type_traits>

#include <jpeglib.h>

namespace folio::imaging::jpegglue {

// Data of the codec's source and destination managers.
constexpr int kJpegBufferSize = 65536;

// The library's error manager followed by our own fields. Standard layout:
// the library hands back &pub, which is the address of the whole record.
struct TJpegErrorMgr {
  jpeg_error_mgr pub;
  // The caller's abort flag, set by a fatal error; may be nullptr.
  bool* Aborting;
  std::jmp_buf Jump;
  // The first warning, kept apart: the library's msg_code holds whatever
  // message came last, a trace message such as "End Of Image" included.
  int FirstWarningCode;
  decltype(jpeg_error_mgr::msg_parm) FirstWarningParm;
  // The first warning that tells of picture data lost (a file cut short,
  // corrupt coded data): the decoder filled in what it could not read. Zero
  // when none came; warnings about the file's form (bytes between its
  // markers, an unknown JFIF revision) lose nothing.
  int FirstDamageCode;
  decltype(jpeg_error_mgr::msg_parm) FirstDamageParm;
};

// The text of the first warning Err counted, with its numbers; empty when
// it counted none.
std::string FirstWarningText(const TJpegErrorMgr& Err);

// The text of the first warning of lost picture data, with its numbers;
// empty when the picture was decoded from its data whole.
std::string FirstDamageText(const TJpegErrorMgr& Err);

// The five routines (fatal error, warning count and the first warning, no
// output, no formatting, reset), every other field zero, and the abort flag.
void InitJpegErrorMgr(TJpegErrorMgr& Err, bool* Aborting);

// Calls Body(Context) with Err's jump target set; false when the library
// raised a fatal error during the call.
bool JpegTryRaw(TJpegErrorMgr& Err, void (*Body)(void* Context), void* Context);

// The same for a callable; Body must not create objects with destructors.
template <class TBody>
bool JpegTry(TJpegErrorMgr& Err, TBody&& Body) {
  using TPlain = std::remove_reference_t<TBody>;
  return JpegTryRaw(
      Err, [](void* Context) { (*static_cast<TPlain*>(Context))(); }, &Body);
}

}  // namespace folio::imaging::jpegglue
