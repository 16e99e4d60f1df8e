// The XFA packets of a form, read and edited over pugixml.
#include "pdf/core/XFAData.h"

#include <pugixml.hpp>

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Template trees nested deeper than this are damage; the walk stops there.
constexpr int kMaxXFADepth = 256;
// Comments, processing instructions, the declaration and the doctype are kept, so a packet that is
// parsed, changed and stored again does not lose them. Text made of blanks alone is not kept.
constexpr unsigned kXfaParseOptions = pugi::parse_full;
// Raw output adds no indentation or line breaks. A declaration that was parsed is still written;
// the flag only stops pugixml from adding one of its own.
constexpr unsigned kSaveOptions = pugi::format_raw | pugi::format_no_declaration;

// "xfa:data" gives "data". The result is a view of the node's own name, so it must not outlive the
// node. The namespace behind the prefix is not looked at.
std::string_view LocalName(const pugi::xml_node& Node) {
  const std::string_view name = Node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Only direct children are searched and the first match wins. The null node returned otherwise can
// be used in further pugixml calls, which then give null nodes or empty text; callers chain on
// that.
pugi::xml_node ChildNamed(const pugi::xml_node& Parent, std::string_view Local) {
  for (pugi::xml_node child : Parent.children())
    if (child.type() == pugi::node_element && LocalName(child) == Local) return child;
  return {};
}

pugi::xml_node ChildNamedOrNew(pugi::xml_node Parent, std::string_view Local) {
  pugi::xml_node child = ChildNamed(Parent, Local);
  return child ? child : Parent.append_child(std::string(Local).c_str());
}

void SetAttribute(pugi::xml_node Node, const char* Name, std::string_view Value) {
  pugi::xml_attribute attribute = Node.attribute(Name);
  if (!attribute) attribute = Node.append_attribute(Name);
  attribute.set_value(std::string(Value).c_str());
}

std::string Printed(const pugi::xml_node& Node) {
  std::ostringstream out;
  Node.print(out, "", kSaveOptions, pugi::encoding_utf8);
  return out.str();
}

std::string Saved(const pugi::xml_document& Doc) {
  std::ostringstream out;
  Doc.save(out, "", kSaveOptions, pugi::encoding_utf8);
  return out.str();
}

// The stream behind a value (a reference followed), or nil.
TPDFStream* StreamOf(TPDFObject* Value) { return dynamic_cast<TPDFStream*>(FollowRef(Value)); }

// New data for a packet stream, compressed when it was.
void Rewrite(TPDFStream& Stream, std::string_view Data) {
  // Whether the old data was filtered has to be read before SetTo replaces it. DecodeParms
  // described the old encoding and would be wrong for the new one.
  const bool compress = Stream.Dictionary() && Stream.Dictionary()->FindValueByKeyName("Filter");
  if (Stream.Dictionary()) Stream.Dictionary()->DeleteEntryByKeyName("DecodeParms");
  Stream.SetTo(Data, compress);
}

// One packet parsed: its element inside Doc, and where it is stored.
class TPacket {
public:
  // In the array form each packet is a document of its own and Node is its root; in the single
  // stream Node is a child of the XDP root. The first pair named Key decides: if its stream is
  // missing or does not parse, later pairs are not tried. An unpaired last item is ignored.
  bool Load(TPDFDictionary& Form, std::string_view Key) {
    TPDFObject* xfa = Form.FindValueByKeyName("XFA", true);
    if (auto* pairs = dynamic_cast<TPDFArray*>(xfa)) {
      for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
        auto* name = dynamic_cast<TPDFString*>(FollowRef(pairs->GetItem(i)));
        if (!name || name->AsString() != Key) continue;
        FStream = StreamOf(pairs->GetItem(i + 1));
        if (!FStream || !FDoc.load_string(FStream->GetDecodedStream().c_str(), kXfaParseOptions)) return false;
        Node = FDoc.document_element();
        return static_cast<bool>(Node);
      }
      return false;
    }
    FStream = StreamOf(xfa);
    if (!FStream || !FDoc.load_string(FStream->GetDecodedStream().c_str(), kXfaParseOptions)) return false;
    Node = ChildNamed(FDoc.document_element(), Key);
    return static_cast<bool>(Node);
  }

  // Needs a Load that answered true, which sets FStream. The whole document is written, not Node
  // alone, so in the single-stream form the neighbouring packets survive.
  void Store() { Rewrite(*FStream, Saved(FDoc)); }

  pugi::xml_document& Doc() { return FDoc; }
  // A handle into FDoc, so it is valid only while this object lives.
  pugi::xml_node Node;

private:
  pugi::xml_document FDoc;
  TPDFStream* FStream = nullptr;
};

using TNamedFields = std::vector<std::pair<std::string, pugi::xml_node>>;

// Fields come out in document order. A field "city" in an unnamed subform inside subform "form1"
// is listed as "form1.city", because unnamed subforms and other containers pass Prefix on
// unchanged. Fields without a name are left out, and the inside of a field is not searched.
void CollectFields(const pugi::xml_node& Parent, const std::string& Prefix, int Depth, TNamedFields& Fields) {
  if (Depth > kMaxXFADepth) return;
  for (pugi::xml_node child : Parent.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.attribute("name").value();
    const std::string_view local = LocalName(child);
    if (local == "field") {
      if (!name.empty()) Fields.emplace_back(Prefix + name, child);
    } else {
      const bool named = local == "subform" && !name.empty();
      CollectFields(child, named ? Prefix + name + "." : Prefix, Depth + 1, Fields);
    }
  }
}

// The template field of that full name, else the first of that own name.
bool FindField(TPacket& Template, std::string_view Name, std::pair<std::string, pugi::xml_node>& Found) {
  // Two passes, so that an exact full name wins over an own name found earlier: with "form1.city"
  // before a top-level "city", the name "city" means the second. Found refers to Template's tree
  // and must not outlive it.
  TNamedFields fields;
  CollectFields(Template.Node, "", 0, fields);
  for (const auto& field : fields) {
    if (field.first == Name) return Found = field, true;
  }
  for (const auto& field : fields) {
    if (Name == field.second.attribute("name").value()) return Found = field, true;
  }
  return false;
}

// The full name of the field Name stands for; Name itself without a template.
std::string FullName(TPDFDictionary& Form, std::string_view Name) {
  TPacket templ;
  std::pair<std::string, pugi::xml_node> field;
  if (templ.Load(Form, "template") && FindField(templ, Name, field)) return field.first;
  return std::string(Name);
}

// Whether Text can name an element (ASCII rules; other characters pass).
bool IsXMLName(std::string_view Text) {
  if (Text.empty()) return false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    // Digits and "-" may not come first: "n-2" passes, "2nd" does not. A colon is refused, as it
    // would be read as a prefix.
    const bool start = c >= 0x80 || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!(start || (i > 0 && (c == '-' || (c >= '0' && c <= '9'))))) return false;
  }
  return true;
}

// The data element of a full name; made along the way when Make is set.
pugi::xml_node DataNode(TPacket& Datasets, const std::string& FullName, bool Make) {
  pugi::xml_node node = Make ? ChildNamedOrNew(Datasets.Node, "data") : ChildNamed(Datasets.Node, "data");
  size_t start = 0;
  while (node && start <= FullName.size()) {
    // For "form1.city" the parts are [0,5) and [6,10); start then becomes 11, past the size of 10,
    // and the loop ends. An empty name or a trailing dot yields an empty part, which fails.
    const size_t dot = std::min(FullName.find('.', start), FullName.size());
    const std::string_view part = std::string_view(FullName).substr(start, dot - start);
    // A name no element can carry would leave XML that no reader parses.
    if (Make ? !IsXMLName(part) : part.empty()) return {};
    node = Make ? ChildNamedOrNew(node, part) : ChildNamed(node, part);
    start = dot + 1;
  }
  return node;
}

}  // namespace

std::string TXFAData::GetPacket(std::string_view Key) {
  if (auto* pairs = FollowedValue<TPDFArray>(&FFormDict, "XFA")) {
    // A packet of the array form is returned as stored: some (the preamble)
    // are no complete XML.
    for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
      auto* name = dynamic_cast<TPDFString*>(FollowRef(pairs->GetItem(i)));
      TPDFStream* stream = StreamOf(pairs->GetItem(i + 1));
      if (name && stream && name->AsString() == Key) return stream->GetDecodedStream();
    }
    return {};
  }
  // In the single stream the packet is only a part of the document, so its XML is printed from the
  // parsed tree and may differ from the stored bytes in layout.
  TPacket packet;
  return packet.Load(FFormDict, Key) ? Printed(packet.Node) : std::string();
}

bool TXFAData::SetPacket(std::string_view Key, std::string_view XML) {
  if (auto* pairs = FollowedValue<TPDFArray>(&FFormDict, "XFA")) {
    for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
      auto* name = dynamic_cast<TPDFString*>(FollowRef(pairs->GetItem(i)));
      TPDFStream* stream = StreamOf(pairs->GetItem(i + 1));
      if (!name || !stream || name->AsString() != Key) continue;
      Rewrite(*stream, XML);
      return true;
    }
    return false;
  }
  TPacket packet;
  if (!packet.Load(FFormDict, Key)) return false;
  pugi::xml_document replacement;
  // Parsed before the packet's tree is touched, so XML that fails leaves the stream as it was.
  if (!replacement.load_buffer(XML.data(), XML.size(), kXfaParseOptions)) return false;
  pugi::xml_node parent = packet.Node.parent();
  // The old element marks the place, so it is removed only after the copies stand before it, in
  // their order. Comments beside the new root are copied too; pugixml refuses a declaration or
  // doctype below an element, so those are dropped.
  for (pugi::xml_node child : replacement.children()) parent.insert_copy_before(child, packet.Node);
  parent.remove_child(packet.Node);
  packet.Store();
  return true;
}

std::string TXFAData::FieldNames(std::string_view Delimiter) {
  TPacket templ;
  if (!templ.Load(FFormDict, "template")) return {};
  TNamedFields fields;
  CollectFields(templ.Node, "", 0, fields);
  std::string names;
  for (const auto& field : fields) {
    // An empty list means the first field, since CollectFields yields no empty names.
    if (!names.empty()) names.append(Delimiter);
    names.append(field.first);
  }
  return names;
}

std::string TXFAData::GetFieldValue(std::string_view Name) {
  TPacket datasets;
  if (datasets.Load(FFormDict, "datasets")) {
    // A data element that exists but is empty answers with empty text; the template's default is
    // used only when the element is absent.
    if (pugi::xml_node node = DataNode(datasets, FullName(FFormDict, Name), false)) return node.text().get();
  }
  // Without data the template's default value stands.
  TPacket templ;
  std::pair<std::string, pugi::xml_node> field;
  if (!templ.Load(FFormDict, "template") || !FindField(templ, Name, field)) return {};
  // The default sits one level down, in the typed element inside "value". If a step is missing,
  // the null nodes end in empty text.
  return ChildNamed(field.second, "value").first_child().text().get();
}

bool TXFAData::SetFieldValue(std::string_view Name, std::string_view Value) {
  const std::string fullName = FullName(FFormDict, Name);
  TPacket datasets;
  if (!datasets.Load(FFormDict, "datasets")) return false;
  pugi::xml_node node = DataNode(datasets, fullName, true);
  // Elements made before a bad part of the name was met exist only in the parsed copy, which is
  // discarded here without being stored.
  if (!node) return false;
  while (node.first_child()) node.remove_child(node.first_child());
  // With the old children gone this creates the only text node. On an element with mixed content
  // it would change just the first text and leave the rest.
  node.text().set(std::string(Value).c_str());
  datasets.Store();
  return true;
}

namespace {

// Runs Change on the template field of that name and stores the template.
template <typename TChange>
bool ChangeField(TPDFDictionary& Form, std::string_view Name, TChange&& Change) {
  TPacket templ;
  std::pair<std::string, pugi::xml_node> field;
  if (!templ.Load(Form, "template") || !FindField(templ, Name, field)) return false;
  // Change receives a handle into the parsed tree, so its edits have to be done before Store
  // writes that tree out.
  Change(field.second);
  templ.Store();
  return true;
}

}  // namespace

bool TXFAData::SetFieldAttribute(std::string_view Name, std::string_view Attribute, std::string_view Value) {
  // pugixml needs a terminated string, which a view does not promise. Capturing by reference is
  // sound because ChangeField runs the lambda before it returns.
  const std::string attribute(Attribute);
  return ChangeField(FFormDict, Name, [&](pugi::xml_node Field) { SetAttribute(Field, attribute.c_str(), Value); });
}

bool TXFAData::SetBorderPresence(std::string_view Name, std::string_view Presence) {
  return ChangeField(FFormDict, Name, [&](pugi::xml_node Field) {
    SetAttribute(ChildNamedOrNew(Field, "border"), "presence", Presence);
  });
}

bool TXFAData::SetBorderWidth(std::string_view Name, double Points) {
  // NaN would pass the comparison with 0, hence the finiteness test. Zero is accepted.
  if (!std::isfinite(Points) || Points < 0) return false;
  const std::string thickness = FloatToStrPrec(Points, 4) + "pt";
  return ChangeField(FFormDict, Name, [&](pugi::xml_node Field) {
    SetAttribute(ChildNamedOrNew(ChildNamedOrNew(Field, "border"), "edge"), "thickness", thickness);
  });
}

bool TXFAData::SetBorderColor(std::string_view Name, double Red, double Green, double Blue) {
  // The test is negated so that NaN, for which both comparisons are false, is refused as well.
  for (const double component : {Red, Green, Blue})
    if (!(component >= 0 && component <= 1)) return false;
  // Rounded, not cut: 1, 0.5 and 0 become "255,128,0", as 127.5 rounds up.
  auto byte = [](double Component) { return std::to_string(static_cast<int>(std::lround(Component * 255))); };
  const std::string value = byte(Red) + "," + byte(Green) + "," + byte(Blue);
  return ChangeField(FFormDict, Name, [&](pugi::xml_node Field) {
    pugi::xml_node edge = ChildNamedOrNew(ChildNamedOrNew(Field, "border"), "edge");
    SetAttribute(ChildNamedOrNew(edge, "color"), "value", value);
  });
}

std::string TXFAData::ToString() {
  TPDFObject* xfa = FFormDict.FindValueByKeyName("XFA", true);
  if (auto* pairs = dynamic_cast<TPDFArray*>(xfa)) {
    std::string data;
    for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
      if (!dynamic_cast<TPDFString*>(FollowRef(pairs->GetItem(i)))) continue;
      // Nothing is put between the streams: the array form cuts one XML document into consecutive
      // pieces, and joining them in order restores it.
      if (TPDFStream* stream = StreamOf(pairs->GetItem(i + 1))) data.append(stream->GetDecodedStream());
    }
    return data;
  }
  TPDFStream* stream = dynamic_cast<TPDFStream*>(xfa);
  return stream ? stream->GetDecodedStream() : std::string();
}

}  // namespace folio::pdf
