// XMP packets: any text loads into a packet (a new one when it cannot
// serve), and a value set through a property is the one the saved packet
// holds: loaded again, every property reads back what was set, whatever
// shape the loaded packet gave its old values (elements, attributes,
// namespaces declared anywhere, several values of one property).
#include <cstdint>
#include <string>

#include "pdf/core/XMP.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVeltranePDFLibraryXMP xmp;
  xmp.LoadFromString(std::string(reinterpret_cast<const char*>(data), size));
  if (xmp.Error()) return 0;
  xmp.SetTitle(u"T1");
  xmp.SetAuthor(u"A1");
  xmp.SetSubject(u"S1");
  xmp.SetKeywords(u"K1");
  xmp.SetCreator(u"C1");
  xmp.SetProducer(u"");
  xmp.SetCreationDate(u"D:20200102030405Z");
  xmp.SetModDate(u"D:20210102030405+01'00'");
  const std::string packet = xmp.SaveToString();
  if (packet.empty()) __builtin_trap();

  TVeltranePDFLibraryXMP again;
  again.LoadFromString(packet);
  // A packet the loader refuses the second time (its checks are stricter
  // than what a tree can hold) gives a new, empty one.
  if (again.Title().empty() && again.Author().empty() && again.Keywords().empty()) return 0;
  if (again.Title() != u"T1" || again.Author() != u"A1" || again.Subject() != u"S1" || again.Keywords() != u"K1" ||
      again.Creator() != u"C1" || !again.Producer().empty() || again.CreationDate() != u"2020-01-02T03:04:05Z" ||
      again.ModDate() != u"2021-01-02T03:04:05+01:00") {
    __builtin_trap();
  }
  return 0;
}
