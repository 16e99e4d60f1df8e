// The JPEG codec's error handling: the message table and the error manager
// that the reader and the writer install in the library.
#include <cstdio>
#include <string>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/jpeglibglue.h"

#include <jerror.h>

namespace folio::imaging {
namespace {

// Replaces the JPEG library's error handling with one that prints nothing, records what happened
// and leaves fatal errors by a long jump. InitJpegErrorMgr installs the handlers, and JpegTryRaw
// sets the jump target and runs the library calls, so it must be on the call stack whenever the
// library can fail. Warnings do not interrupt decoding: the first one, and the first one that
// costs picture data, are kept with their numbers in the error manager. After the run,
// FirstWarningText and FirstDamageText turn those records into text through the table of messages
// below.
struct TJpegMessage {
  int Code;
  const char* Text;
};

// The messages of libjpeg 6b by their symbolic codes, each printf
// conversion written as "?". The library's notices (copyright, version)
// have no text, its rows of numbers only "?".
constexpr TJpegMessage kJpegMessages[] = {
    {JMSG_NOMESSAGE, "Bogus message code ?"},
    {JERR_ARITH_NOTIMPL, "Sorry, arithmetic coding is not implemented"},
    {JERR_BAD_ALIGN_TYPE, "ALIGN_TYPE is wrong, please fix"},
    {JERR_BAD_ALLOC_CHUNK, "MAX_ALLOC_CHUNK is wrong, please fix"},
    {JERR_BAD_BUFFER_MODE, "Bogus buffer control mode"},
    {JERR_BAD_COMPONENT_ID, "Invalid component ID ? in SOS"},
    {JERR_BAD_DCT_COEF, "DCT coefficient out of range"},
    {JERR_BAD_DCTSIZE, "IDCT output block size ? not supported"},
    {JERR_BAD_HUFF_TABLE, "Bogus Huffman table definition"},
    {JERR_BAD_IN_COLORSPACE, "Bogus input colorspace"},
    {JERR_BAD_J_COLORSPACE, "Bogus JPEG colorspace"},
    {JERR_BAD_LENGTH, "Bogus marker length"},
    {JERR_BAD_LIB_VERSION, "Wrong JPEG library version: library is ?, caller expects ?"},
    {JERR_BAD_MCU_SIZE, "Sampling factors too large for interleaved scan"},
    {JERR_BAD_POOL_ID, "Invalid memory pool code ?"},
    {JERR_BAD_PRECISION, "Unsupported JPEG data precision ?"},
    {JERR_BAD_PROGRESSION, "Invalid progressive parameters Ss=? Se=? Ah=? Al=?"},
    {JERR_BAD_PROG_SCRIPT, "Invalid progressive parameters at scan script entry ?"},
    {JERR_BAD_SAMPLING, "Bogus sampling factors"},
    {JERR_BAD_SCAN_SCRIPT, "Invalid scan script at entry ?"},
    {JERR_BAD_STATE, "Improper call to JPEG library in state ?"},
    {JERR_BAD_STRUCT_SIZE, "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?"},
    {JERR_BAD_VIRTUAL_ACCESS, "Bogus virtual array access"},
    {JERR_BUFFER_SIZE, "Buffer passed to JPEG library is too small"},
    {JERR_CANT_SUSPEND, "Suspension not allowed here"},
    {JERR_CCIR601_NOTIMPL, "CCIR601 sampling not implemented yet"},
    {JERR_COMPONENT_COUNT, "Too many color components: ?, max ?"},
    {JERR_CONVERSION_NOTIMPL, "Unsupported color conversion request"},
    {JERR_DAC_INDEX, "Bogus DAC index ?"},
    {JERR_DAC_VALUE, "Bogus DAC value 0x?"},
    {JERR_DHT_INDEX, "Bogus DHT index ?"},
    {JERR_DQT_INDEX, "Bogus DQT index ?"},
    {JERR_EMPTY_IMAGE, "Empty JPEG image (DNL not supported)"},
    {JERR_EMS_READ, "Read from EMS failed"},
    {JERR_EMS_WRITE, "Write to EMS failed"},
    {JERR_EOI_EXPECTED, "Didn't expect more than one scan"},
    {JERR_FILE_READ, "Input file read error"},
    {JERR_FILE_WRITE, "Output file write error --- out of disk space?"},
    {JERR_FRACT_SAMPLE_NOTIMPL, "Fractional sampling not implemented yet"},
    {JERR_HUFF_CLEN_OVERFLOW, "Huffman code size table overflow"},
    {JERR_HUFF_MISSING_CODE, "Missing Huffman code table entry"},
    {JERR_IMAGE_TOO_BIG, "Maximum supported image dimension is ? pixels"},
    {JERR_INPUT_EMPTY, "Empty input file"},
    {JERR_INPUT_EOF, "Premature end of input file"},
    {JERR_MISMATCHED_QUANT_TABLE, "Cannot transcode due to multiple use of quantization table ?"},
    {JERR_MISSING_DATA, "Scan script does not transmit all data"},
    {JERR_MODE_CHANGE, "Invalid color quantization mode change"},
    {JERR_NOTIMPL, "Requested features are incompatible"},
    {JERR_NOT_COMPILED, "Requested feature was omitted at compile time"},
    {JERR_NO_BACKING_STORE, "Backing store not supported"},
    {JERR_NO_HUFF_TABLE, "Huffman table 0x? was not defined"},
    {JERR_NO_IMAGE, "JPEG datastream contains no image"},
    {JERR_NO_QUANT_TABLE, "Quantization table 0x? was not defined"},
    {JERR_NO_SOI, "Not a JPEG file: starts with ?"},
    {JERR_OUT_OF_MEMORY, "Insufficient memory (case ?)"},
    {JERR_QUANT_COMPONENTS, "Cannot quantize more than ? color components"},
    {JERR_QUANT_FEW_COLORS, "Cannot quantize to fewer than ? colors"},
    {JERR_QUANT_MANY_COLORS, "Cannot quantize to more than ? colors"},
    {JERR_SOF_DUPLICATE, "Invalid JPEG file structure: two SOF markers"},
    {JERR_SOF_NO_SOS, "Invalid JPEG file structure: missing SOS marker"},
    {JERR_SOF_UNSUPPORTED, "Unsupported JPEG process: SOF type 0x?"},
    {JERR_SOI_DUPLICATE, "Invalid JPEG file structure: two SOI markers"},
    {JERR_SOS_NO_SOF, "Invalid JPEG file structure: SOS before SOF"},
    {JERR_TFILE_CREATE, "Failed to create temporary file ?"},
    {JERR_TFILE_READ, "Read failed on temporary file"},
    {JERR_TFILE_SEEK, "Seek failed on temporary file"},
    {JERR_TFILE_WRITE, "Write failed on temporary file --- out of disk space?"},
    {JERR_TOO_LITTLE_DATA, "Application transferred too few scanlines"},
    {JERR_UNKNOWN_MARKER, "Unsupported marker type 0x?"},
    {JERR_VIRTUAL_BUG, "Virtual array controller messed up"},
    {JERR_WIDTH_OVERFLOW, "Image too wide for this implementation"},
    {JERR_XMS_READ, "Read from XMS failed"},
    {JERR_XMS_WRITE, "Write to XMS failed"},
    {JMSG_COPYRIGHT, ""},
    {JMSG_VERSION, ""},
    {JTRC_16BIT_TABLES, "Caution: quantization tables are too coarse for baseline JPEG"},
    {JTRC_ADOBE, "Adobe APP14 marker: version ?, flags 0x? 0x?, transform ?"},
    {JTRC_APP0, "Unknown APP0 marker (not JFIF), length ?"},
    {JTRC_APP14, "Unknown APP14 marker (not Adobe), length ?"},
    {JTRC_DAC, "Define Arithmetic Table 0x?: 0x?"},
    {JTRC_DHT, "Define Huffman Table 0x?"},
    {JTRC_DQT, "Define Quantization Table ?  precision ?"},
    {JTRC_DRI, "Define Restart Interval ?"},
    {JTRC_EMS_CLOSE, "Freed EMS handle ?"},
    {JTRC_EMS_OPEN, "Obtained EMS handle ?"},
    {JTRC_EOI, "End Of Image"},
    {JTRC_HUFFBITS, "?"},
    {JTRC_JFIF, "JFIF APP0 marker: version ?.?, density ?x?  ?"},
    {JTRC_JFIF_BADTHUMBNAILSIZE, "Warning: thumbnail image size does not match data length ?"},
    {JTRC_JFIF_EXTENSION, "JFIF extension marker: type 0x?, length ?"},
    {JTRC_JFIF_THUMBNAIL, "    with ? x ? thumbnail image"},
    {JTRC_MISC_MARKER, "Miscellaneous marker 0x?, length ?"},
    {JTRC_PARMLESS_MARKER, "Unexpected marker 0x?"},
    {JTRC_QUANTVALS, "?"},
    {JTRC_QUANT_3_NCOLORS, "Quantizing to ? = ?*?*? colors"},
    {JTRC_QUANT_NCOLORS, "Quantizing to ? colors"},
    {JTRC_QUANT_SELECTED, "Selected ? colors for quantization"},
    {JTRC_RECOVERY_ACTION, "At marker 0x?, recovery action ?"},
    {JTRC_RST, "RST?"},
    {JTRC_SMOOTH_NOTIMPL, "Smoothing not supported with nonstandard sampling ratios"},
    {JTRC_SOF, "Start Of Frame 0x?: width=?, height=?, components=?"},
    {JTRC_SOF_COMPONENT, "    Component ?: ?hx?v q=?"},
    {JTRC_SOI, "Start of Image"},
    {JTRC_SOS, "Start Of Scan: ? components"},
    {JTRC_SOS_COMPONENT, "    Component ?: dc=? ac=?"},
    {JTRC_SOS_PARAMS, "  Ss=?, Se=?, Ah=?, Al=?"},
    {JTRC_TFILE_CLOSE, "Closed temporary file ?"},
    {JTRC_TFILE_OPEN, "Opened temporary file ?"},
    {JTRC_THUMB_JPEG, "JFIF extension marker: JPEG-compressed thumbnail image, length ?"},
    {JTRC_THUMB_PALETTE, "JFIF extension marker: palette thumbnail image, length ?"},
    {JTRC_THUMB_RGB, "JFIF extension marker: RGB thumbnail image, length ?"},
    {JTRC_UNKNOWN_IDS, "Unrecognized component IDs ? ? ?, assuming YCbCr"},
    {JTRC_XMS_CLOSE, "Freed XMS handle ?"},
    {JTRC_XMS_OPEN, "Obtained XMS handle ?"},
    {JWRN_ADOBE_XFORM, "Unknown Adobe color transform code ?"},
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    {JWRN_ARITH_BAD_CODE, "Corrupt JPEG data: bad arithmetic code"},
#endif
    {JWRN_BOGUS_PROGRESSION, "Inconsistent progression sequence for component ? coefficient ?"},
    {JWRN_EXTRANEOUS_DATA, "Corrupt JPEG data: ? extraneous bytes before marker 0x?"},
    {JWRN_HIT_MARKER, "Corrupt JPEG data: premature end of data segment"},
    {JWRN_HUFF_BAD_CODE, "Corrupt JPEG data: bad Huffman code"},
    {JWRN_JFIF_MAJOR, "Warning: unknown JFIF revision number ?.?"},
    {JWRN_JPEG_EOF, "Premature end of JPEG file"},
    {JWRN_MUST_RESYNC, "Corrupt JPEG data: found marker 0x? instead of RST?"},
    {JWRN_NOT_SEQUENTIAL, "Invalid SOS parameters for sequential JPEG"},
    {JWRN_TOO_MUCH_DATA, "Application transferred too many scanlines"},
};

}  // namespace

std::string JpegMessageText(int Code) {
  for (const TJpegMessage& message : kJpegMessages) {
    if (message.Code == Code) return message.Text;
  }
  return "Corrupted";
}

namespace jpegglue {
namespace {

// Warnings after which the decoder fills in picture data it could not read:
// the file ends early, a scan's coded data breaks off or does not decode, a
// restart marker is missing, the scans do not build the coefficients up as
// they should. The others (bytes between markers, an unknown JFIF revision
// or Adobe transform, a bad ICC marker) leave every pixel as coded.
bool LosesPictureData(int Code) {
  switch (Code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    // The table has its row for this code under the same condition; the two must be kept alike.
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

// The message of Code with its "?" in order taking Parm's numbers, in
// hexadecimal after "0x" as the library prints marker codes.
std::string MessageWithNumbers(int Code, const decltype(jpeg_error_mgr::msg_parm)& Parm) {
  // For extraneous data with the numbers 3 and 0xd9 the result is "Corrupt JPEG data: 3 extraneous
  // bytes before marker 0xd9".
  const std::string text = JpegMessageText(Code);
  std::string out;
  size_t next = 0;
  // The library's parameters are a union of integers and a string; this is the number of integers
  // it has room for.
  constexpr size_t kNumbers = sizeof Parm.i / sizeof Parm.i[0];
  for (size_t i = 0; i < text.size(); ++i) {
    // Once the integers are used up, further "?" are copied as they are, so the array is not read
    // past its end.
    if (text[i] != '?' || next >= kNumbers) {
      out += text[i];
      continue;
    }
    char number[16];
    // Looks at the text already written, not at the template, to see whether "0x" comes right
    // before the number. Hexadecimal numbers get at least two digits, 9 becoming 09.
    const bool hex = out.size() >= 2 && out.compare(out.size() - 2, 2, "0x") == 0;
    std::snprintf(number, sizeof number, hex ? "%02x" : "%d", Parm.i[next++]);
    out += number;
  }
  return out;
}

// The library calls this for errors it cannot recover from. It raises the caller's abort flag,
// when there is one, and then does not return to the library, with the one exception below.
void JpegErrorExit(j_common_ptr cinfo) {
  // The library knows the plain error manager alone. The cast gets back to the larger structure,
  // which works as long as pub is its first member and cinfo->err points to it.
  auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
  if (err->Aborting != nullptr) *err->Aborting = true;
  // Too few scanlines only means that the caller ends a decompression
  // early: the library goes on.
  if (err->pub.msg_code == JERR_TOO_LITTLE_DATA) return;
  // Lands in JpegTryRaw, whose setjmp then returns 1. The jump target is valid only while that
  // call is still running.
  std::longjmp(err->Jump, 1);
}

// Receives both warnings and trace messages. Nothing is printed here; the records are read after
// the run.
void JpegEmitMessage(j_common_ptr cinfo, int msg_level) {
  // Level -1 marks a warning about corrupt data; levels from 0 up are trace messages and are
  // ignored.
  if (msg_level != -1) return;
  auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
  // Relies on the count being raised at the end of this function: it is still 0 during the first
  // warning. The numbers are copied along with the code because the next message overwrites them.
  if (err->pub.num_warnings == 0) {
    err->FirstWarningCode = err->pub.msg_code;
    err->FirstWarningParm = err->pub.msg_parm;
  }
  // Kept apart from the first warning, since a harmless one may come earlier. Extraneous bytes
  // followed by a premature end leave the former as first warning and the latter as first damage.
  // Code 0 can mean "none" because the library gives it to its "no message" entry.
  if (err->FirstDamageCode == 0 && LosesPictureData(err->pub.msg_code)) {
    err->FirstDamageCode = err->pub.msg_code;
    err->FirstDamageParm = err->pub.msg_parm;
  }
  ++err->pub.num_warnings;
}

// The library's own version writes to the standard error output; this one keeps it silent.
void JpegOutputMessage(j_common_ptr) {}

// Gives an empty but terminated string, so a caller that formats a message still gets a valid one.
// The texts come from the table above instead.
void JpegFormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

// The library calls this when it starts on an image, so warnings of an earlier image do not carry
// over. The abort flag is left as it is, and so are the stored numbers, which are not read unless
// a warning has been recorded again.
void JpegResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
  auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
  err->FirstWarningCode = 0;
  err->FirstDamageCode = 0;
}

}  // namespace

// Must run before the library uses Err. Aborting may be null; otherwise the bool has to outlive
// the use of Err, which keeps just the pointer. The jump target is not set here but by JpegTryRaw.
void InitJpegErrorMgr(TJpegErrorMgr& Err, bool* Aborting) {
  // Clearing the whole structure also leaves the library's own message table unset, which is why
  // the handlers here take their texts from JpegMessageText.
  Err.pub = jpeg_error_mgr{};
  Err.pub.error_exit = JpegErrorExit;
  Err.pub.emit_message = JpegEmitMessage;
  Err.pub.output_message = JpegOutputMessage;
  Err.pub.format_message = JpegFormatMessage;
  Err.pub.reset_error_mgr = JpegResetErrorMgr;
  Err.Aborting = Aborting;
  Err.FirstWarningCode = 0;
  Err.FirstWarningParm = {};
  Err.FirstDamageCode = 0;
  Err.FirstDamageParm = {};
}

// Empty when the last image gave no warning. The count decides, so the code and numbers are not
// looked at before a warning has filled them.
std::string FirstWarningText(const TJpegErrorMgr& Err) {
  if (Err.pub.num_warnings == 0) return {};
  return MessageWithNumbers(Err.FirstWarningCode, Err.FirstWarningParm);
}

std::string FirstDamageText(const TJpegErrorMgr& Err) {
  // Warnings may have been counted without any damage, so the code is tested here and not the
  // count.
  if (Err.FirstDamageCode == 0) return {};
  return MessageWithNumbers(Err.FirstDamageCode, Err.FirstDamageParm);
}

// Runs Body and returns false when a fatal library error cut it short. The jump skips the frames
// between the error and this one without running destructors, so objects that need theirs must
// live outside Body and be reached through Context.
bool JpegTryRaw(TJpegErrorMgr& Err, void (*Body)(void* Context), void* Context) {
  // Returns 0 when the target is set and 1 when JpegErrorExit jumps back. Each call overwrites the
  // target in Err, so calls must not be nested on the same Err: after the inner one returned, the
  // target would belong to a finished function.
  if (setjmp(Err.Jump) != 0) return false;
  Body(Context);
  return true;
}

}  // namespace jpegglue
}  // namespace folio::imaging
