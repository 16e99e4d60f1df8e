// The XFA facility on arbitrary packets: the input's first byte chooses the
// one-stream form or the packet array, the rest splits at the first NUL
// byte into template and datasets. Every operation must end without a
// crash, and a value stored must read back.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/XFAData.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool whole = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string_view templ = rest.substr(0, split);
  const std::string_view datasets = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  TPDFStructure structure;
  TPDFDictionary* form = structure.NewDictionary();
  if (whole) {
    form->Add("XFA", structure.NewStream(rest, false));
  } else {
    form->Add("XFA",
              structure.NewArray({structure.NewString("template"), structure.NewStream(templ, (data[0] & 2) != 0),
                                  structure.NewString("datasets"), structure.NewStream(datasets, false)}));
  }
  TXFAData xfa(*form, structure);
  const std::string names = xfa.FieldNames("\n");
  const std::string first = names.substr(0, names.find('\n'));
  xfa.GetFieldValue(first);
  xfa.GetPacket("template");
  xfa.SetFieldAttribute(first, "access", "readOnly");
  xfa.SetBorderWidth(first, 1.5);
  xfa.SetBorderColor(first, 0.5, 0.25, 1);
  xfa.SetBorderPresence(first, "hidden");
  if (!first.empty() && xfa.SetFieldValue(first, "value") && xfa.GetFieldValue(first) != "value") __builtin_trap();
  xfa.SetPacket("datasets", templ);
  xfa.ToString();
  return 0;
}
