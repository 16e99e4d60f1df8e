// The facade's XFA methods over the selected document's form: packets by
// key, field values and attributes, the whole data, and the list of field
// names, which each document reads once and keeps (pdf/core/XFAData.h does
// the XML work).
#include "pdf/api/Tarnwick.h"
#include "pdf/core/Form.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XFAData.h"

namespace folio::pdf {

namespace {

constexpr std::u16string_view kGetPacketPrefix = u"getxfa:";
constexpr std::u16string_view kSetPacketPrefix = u"setxfa:";

// The packet key after Prefix (compared exactly), or false.
bool PacketKey(const std::u16string& Name, std::u16string_view Prefix, std::string& Key) {
  if (Name.compare(0, Prefix.size(), Prefix) != 0) return false;
  Key = WideToUTF8(std::u16string_view(Name).substr(Prefix.size()));
  return true;
}

}  // namespace

// Every XFA method needs a form: without one it answers its failure value
// and calls nothing. XML, names and values cross as UTF-8, the encoding of
// the packets, so that no character is lost.
template <typename TResult, typename TAction>
TResult TTarnwick::WithXFA(TResult Failure, TAction&& Action) {
  return Trap(
      [&]() -> TResult {
        if (!FSelDoc->HasFormData() || !FSelDoc->AcroForm() || !FSelDoc->AcroForm()->FormDict()) return Failure;
        TXFAData xfa(*FSelDoc->AcroForm()->FormDict(), *FSelDoc->Structure());
        return Action(xfa);
      },
      Failure);
}

std::u16string TTarnwick::GetXFAFormFieldValue(const std::u16string& XFAFieldName) {
  return WithXFA(std::u16string(), [&](TXFAData& XFA) {
    std::string key;
    if (PacketKey(XFAFieldName, kGetPacketPrefix, key)) return UTF8ToWide(XFA.GetPacket(key));
    return UTF8ToWide(XFA.GetFieldValue(WideToUTF8(XFAFieldName)));
  });
}

int32_t TTarnwick::SetXFAFormFieldValue(const std::u16string& XFAFieldName, const std::u16string& NewValue) {
  return WithXFA(0, [&](TXFAData& XFA) {
    std::string key;
    if (PacketKey(XFAFieldName, kSetPacketPrefix, key)) return XFA.SetPacket(key, WideToUTF8(NewValue)) ? 1 : 0;
    return XFA.SetFieldValue(WideToUTF8(XFAFieldName), WideToUTF8(NewValue)) ? 1 : 0;
  });
}

int32_t TTarnwick::SetXFAFormFieldBorderWidth(const std::u16string& XFAFieldName, double BorderWidth) {
  return Trap(
      [&]() -> int32_t {
        const double points = ToPointsLength(BorderWidth);
        return WithXFA(0, [&](TXFAData& XFA) { return XFA.SetBorderWidth(WideToUTF8(XFAFieldName), points) ? 1 : 0; });
      },
      0);
}

int32_t TTarnwick::SetXFAFormFieldBorderColor(const std::u16string& XFAFieldName, double Red, double Green,
                                              double Blue) {
  return WithXFA(0,
                 [&](TXFAData& XFA) { return XFA.SetBorderColor(WideToUTF8(XFAFieldName), Red, Green, Blue) ? 1 : 0; });
}

int32_t TTarnwick::SetXFAFormFieldAccess(const std::u16string& XFAFieldName, int32_t NewAccess) {
  static constexpr const char* kAccess[] = {"nonInteractive", "open", "protected", "readOnly"};
  if (NewAccess < 1 || NewAccess > 4) return 0;
  return WithXFA(0, [&](TXFAData& XFA) {
    return XFA.SetFieldAttribute(WideToUTF8(XFAFieldName), "access", kAccess[NewAccess - 1]) ? 1 : 0;
  });
}

int32_t TTarnwick::SetXFAFormFieldBorderPresence(const std::u16string& XFAFieldName, int32_t NewPresence) {
  static constexpr const char* kPresence[] = {"visible", "invisible", "hidden"};
  if (NewPresence < 1 || NewPresence > 3) return 0;
  return WithXFA(0, [&](TXFAData& XFA) {
    return XFA.SetBorderPresence(WideToUTF8(XFAFieldName), kPresence[NewPresence - 1]) ? 1 : 0;
  });
}

std::u16string TTarnwick::GetXFAFormFieldNames(const std::u16string& Delimiter) {
  return WithXFA(std::u16string(), [&](TXFAData& XFA) { return UTF8ToWide(XFA.FieldNames(WideToUTF8(Delimiter))); });
}

namespace {

// The cached names split at line breaks.
TTarnwickStringList CachedXFANames(const std::string& Names) {
  TTarnwickStringList list;
  list.SetText(Names);
  return list;
}

}  // namespace

// The names are read once and kept for the document's life: a document
// without names asks again on every call.
int32_t TTarnwick::GetXFAFormFieldCount() {
  return Trap(
      [&]() -> int32_t {
        if (FSelDoc->XFAFormFields.empty()) FSelDoc->XFAFormFields = WideToUTF8(GetXFAFormFieldNames(u"\r\n"));
        if (FSelDoc->XFAFormFields.empty()) return 0;
        return CachedXFANames(FSelDoc->XFAFormFields).Count();
      },
      0);
}

std::u16string TTarnwick::GetXFAFormFieldName(int32_t Index) {
  return Trap(
      [&]() -> std::u16string {
        if (FSelDoc->XFAFormFields.empty()) FSelDoc->XFAFormFields = WideToUTF8(GetXFAFormFieldNames(u"\r\n"));
        const TTarnwickStringList names = CachedXFANames(FSelDoc->XFAFormFields);
        if (Index < 1 || Index > names.Count()) return {};
        return UTF8ToWide(names.GetString(Index - 1));
      },
      std::u16string());
}

int32_t TTarnwick::RemoveXFAEntries(int32_t) {
  return WithXFA(0, [&](TXFAData& XFA) {
    XFA.Remove();
    return 1;
  });
}

std::string TTarnwick::GetXFAToString(int32_t) {
  return WithXFA(std::string(), [&](TXFAData& XFA) { return XFA.ToString(); });
}

int32_t TTarnwick::SetXFAFromString(const std::string& Source, int32_t) {
  return WithXFA(0, [&](TXFAData& XFA) {
    XFA.SetFromString(Source, [&](TPDFObject* Stream) { return FSelDoc->NewObjRef(Stream); });
    return 1;
  });
}

}  // namespace folio::pdf
