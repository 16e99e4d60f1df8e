#include "pdf/core/XMP.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf/core/TextStrings.h"

namespace folio::pdf {

struct TXMPPropertyDef {
  // Plain text, or an rdf:Bag or rdf:Alt holding one item.
  enum class TForm { Text, Bag, Alt };
  std::string_view Prefix;  // the prefix a new packet uses
  std::string_view Namespace;
  std::string_view Name;  // the local name
  TForm Form;
};

namespace {

using TXMPForm = TXMPPropertyDef::TForm;

constexpr TXMPPropertyDef kFormatProperty{"dc", kDublinCoreNamespace, "format", TXMPForm::Text};
constexpr TXMPPropertyDef kCreatorProperty{"dc", kDublinCoreNamespace, "creator", TXMPForm::Bag};
constexpr TXMPPropertyDef kDescriptionProperty{"dc", kDublinCoreNamespace, "description", TXMPForm::Alt};
constexpr TXMPPropertyDef kTitleProperty{"dc", kDublinCoreNamespace, "title", TXMPForm::Alt};
constexpr TXMPPropertyDef kCreatorToolProperty{"xmp", kXMPBasicNamespace, "CreatorTool", TXMPForm::Text};
constexpr TXMPPropertyDef kCreateDateProperty{"xmp", kXMPBasicNamespace, "CreateDate", TXMPForm::Text};
constexpr TXMPPropertyDef kModifyDateProperty{"xmp", kXMPBasicNamespace, "ModifyDate", TXMPForm::Text};
constexpr TXMPPropertyDef kKeywordsProperty{"pdf", kAdobePDFNamespace, "Keywords", TXMPForm::Text};
constexpr TXMPPropertyDef kProducerProperty{"pdf", kAdobePDFNamespace, "Producer", TXMPForm::Text};
constexpr TXMPPropertyDef kPartProperty{"pdfaid", kPDFAIDNamespace, "part", TXMPForm::Text};
constexpr TXMPPropertyDef kConformanceProperty{"pdfaid", kPDFAIDNamespace, "conformance", TXMPForm::Text};

constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kPacketBegin = "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"";
constexpr const char* kPacketEnd = "end=\"w\"";

// Comments and processing instructions stay; indentation between elements
// goes, while an element whose only content is blanks keeps them.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_pi | pugi::parse_comments | pugi::parse_ws_pcdata_single | pugi::parse_fragment;

std::string XmlnsName(std::string_view prefix) {
  std::string name("xmlns");
  if (!prefix.empty()) {
    name += ':';
    name += prefix;
  }
  return name;
}

std::string QualifiedName(std::string_view prefix, std::string_view local) {
  std::string name(prefix);
  if (!prefix.empty()) name += ':';
  name += local;
  return name;
}

struct TQName {
  std::string_view Prefix;
  std::string_view Local;
};

TQName SplitName(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// At most one colon, with text on both sides.
bool IsQualifiedName(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return !name.empty();
  return colon > 0 && colon + 1 < name.size() && name.find(':', colon + 1) == std::string_view::npos;
}

// The prefix an attribute declares: "" for xmlns, p for xmlns:p, nothing
// for an ordinary attribute.
std::optional<std::string_view> DeclaredPrefix(std::string_view attributeName) {
  if (attributeName == "xmlns") return std::string_view{};
  if (attributeName.starts_with("xmlns:")) return attributeName.substr(6);
  return std::nullopt;
}

// Whether UTF-8 text holds only characters that XML 1.0 allows.
bool HasOnlyXMLChars(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D) return false;
    // U+FFFE and U+FFFF
    if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      return false;
    }
  }
  return true;
}

bool IsXMLChar(uint32_t ch) {
  return ch == 0x09 || ch == 0x0A || ch == 0x0D || (ch >= 0x20 && ch <= 0xD7FF) || (ch >= 0xE000 && ch <= 0xFFFD) ||
         (ch >= 0x10000 && ch <= 0x10FFFF);
}

// Whether every character reference names a character XML allows. The
// parser would turn &#0; into the end of a value, and &#1; into a
// character that no reader accepts back.
bool HasOnlyXMLCharReferences(std::string_view text) {
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    size_t pos = at + 2;
    const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex) ++pos;
    uint32_t value = 0;
    size_t digits = 0;
    for (; pos < text.size(); ++pos, ++digits) {
      const char c = text[pos];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      } else {
        break;
      }
      // Saturates beyond the code space, so long digit runs cannot wrap.
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    if (digits > 0 && !IsXMLChar(value)) return false;
  }
  return true;
}

// A property value as UTF-8 that XML can carry: characters XML 1.0 forbids
// are left out, unpaired surrogates become U+FFFD.
std::string XMLText(std::u16string_view value) {
  std::u16string allowed;
  allowed.reserve(value.size());
  for (const char16_t ch : value) {
    if ((ch < 0x20 && ch != 0x09 && ch != 0x0A && ch != 0x0D) || ch == 0xFFFE || ch == 0xFFFF) continue;
    allowed += ch;
  }
  std::string text;
  ConvertUTF16ToUTF8(allowed, text, kFormUTF16, kErrorReplace, kMarkKeep);
  return text;
}

// The namespace declarations in force at one element. Scopes are chained
// from an element to its parent's; each holds only its element's own
// declarations, so building one costs the element's attributes alone.
class TScope {
public:
  TScope(pugi::xml_node element, const TScope* parent) : FParent(parent) {
    for (const pugi::xml_attribute attribute : element.attributes()) {
      if (const auto prefix = DeclaredPrefix(attribute.name())) FDeclarations.emplace(*prefix, attribute.value());
    }
  }

  // The namespace Prefix stands for here; empty when unbound.
  std::string_view Resolve(std::string_view prefix) const {
    if (prefix == "xml") return kXMLNamespace;
    for (const TScope* scope = this; scope; scope = scope->FParent) {
      const auto found = scope->FDeclarations.find(prefix);
      if (found != scope->FDeclarations.end()) return found->second;
    }
    return {};
  }

  // Whether Child, an element inside this scope's element, is Local in Namespace.
  bool IsChild(pugi::xml_node child, std::string_view ns, std::string_view local) const {
    if (child.type() != pugi::node_element) return false;
    const TQName name = SplitName(child.name());
    if (name.Local != local) return false;
    // The child's own declaration of its prefix overrides what it inherits.
    if (const pugi::xml_attribute own = child.attribute(XmlnsName(name.Prefix).c_str())) return own.value() == ns;
    return Resolve(name.Prefix) == ns;
  }

  // Whether an attribute of this scope's element is Local in Namespace;
  // unprefixed attributes belong to no namespace.
  bool IsAttribute(pugi::xml_attribute attribute, std::string_view ns, std::string_view local) const {
    const TQName name = SplitName(attribute.name());
    return !name.Prefix.empty() && name.Prefix != "xmlns" && name.Local == local && Resolve(name.Prefix) == ns;
  }

private:
  const TScope* FParent;
  std::unordered_map<std::string_view, std::string_view> FDeclarations;
};

// Appends an element Local in Namespace to Parent (whose scope is given, nil
// at the document): named with the first of Hint and Preferred that stands
// for the namespace there, otherwise with Preferred declared on the element.
pugi::xml_node AppendElement(pugi::xml_node parent, const TScope* parentScope, std::string_view ns,
                             std::string_view preferred, std::string_view local, std::string_view hint = {}) {
  for (const std::string_view prefix : {hint, preferred}) {
    if (!prefix.empty() && parentScope && parentScope->Resolve(prefix) == ns) {
      return parent.append_child(QualifiedName(prefix, local).c_str());
    }
  }
  pugi::xml_node element = parent.append_child(QualifiedName(preferred, local).c_str());
  element.append_attribute(XmlnsName(preferred).c_str()).set_value(std::string(ns).c_str());
  return element;
}

void SetText(pugi::xml_node element, const std::string& text) {
  if (!text.empty()) element.text().set(text.c_str());
}

// The character data of an element without element children.
std::optional<std::string> SimpleText(pugi::xml_node element) {
  std::string text;
  for (const pugi::xml_node child : element.children()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        text += child.value();
        break;
      case pugi::node_element:
        return std::nullopt;
      default:
        break;
    }
  }
  return text;
}

// x:xmpmeta and rdf:RDF with their scopes.
struct TPacketTree {
  TPacketTree(pugi::xml_node xmpmeta, pugi::xml_node rdf)
      : RDF(rdf), MetaScope(xmpmeta, nullptr), RDFScope(rdf, &MetaScope) {}
  TPacketTree(const TPacketTree&) = delete;
  TPacketTree& operator=(const TPacketTree&) = delete;

  pugi::xml_node RDF;
  TScope MetaScope;
  TScope RDFScope;
};

struct TDescription {
  pugi::xml_node Node;
  TScope Scope;
};

// The rdf:Description elements directly inside rdf:RDF.
std::vector<TDescription> Descriptions(const TPacketTree& tree) {
  std::vector<TDescription> found;
  for (const pugi::xml_node child : tree.RDF.children()) {
    if (tree.RDFScope.IsChild(child, kRDFNamespace, "Description")) {
      found.push_back({child, TScope(child, &tree.RDFScope)});
    }
  }
  return found;
}

// Calls Visit for every value the packet holds for a property, in document
// order: each rdf:Description's attribute of the property's name (which
// holds a simple value) and its elements of that name, whatever their form,
// wherever the namespace is declared (on the element, the Description,
// rdf:RDF or x:xmpmeta). Exactly one of Element and Attribute is set. Visit
// answers true to stop.
using TValueVisitor =
    std::function<bool(const TDescription& Description, pugi::xml_node Element, pugi::xml_attribute Attribute)>;
void ForEachValue(const TPacketTree& tree, const TXMPPropertyDef& property, const TValueVisitor& visit) {
  for (const TDescription& description : Descriptions(tree)) {
    for (const pugi::xml_attribute attribute : description.Node.attributes()) {
      if (description.Scope.IsAttribute(attribute, property.Namespace, property.Name) &&
          visit(description, pugi::xml_node(), attribute)) {
        return;
      }
    }
    for (const pugi::xml_node element : description.Node.children()) {
      if (description.Scope.IsChild(element, property.Namespace, property.Name) &&
          visit(description, element, pugi::xml_attribute())) {
        return;
      }
    }
  }
}

// Writes the property as the last child of the rdf:Description that held
// its first value, in place of every value the packet held for it (see
// ForEachValue), so that it never holds two. A property the packet did not
// hold goes into the last rdf:Description that declares its namespace, or
// into a new one when none does.
void ReplaceProperty(const TPacketTree& tree, const TXMPPropertyDef& property, const std::string& text) {
  pugi::xml_node target;
  std::string prefix;
  std::vector<pugi::xml_node> elements;
  std::vector<std::pair<pugi::xml_node, pugi::xml_attribute>> attributes;
  ForEachValue(tree, property,
               [&](const TDescription& description, pugi::xml_node element, pugi::xml_attribute attribute) {
                 if (!target) {
                   target = description.Node;
                   // The prefix it was written with, kept where it still stands for the namespace.
                   prefix = SplitName(element ? element.name() : attribute.name()).Prefix;
                 }
                 if (element) {
                   elements.push_back(element);
                 } else {
                   attributes.emplace_back(description.Node, attribute);
                 }
                 return false;
               });
  for (pugi::xml_node element : elements) element.parent().remove_child(element);
  for (auto [holder, attribute] : attributes) holder.remove_attribute(attribute);
  if (!target) {
    for (const TDescription& description : Descriptions(tree)) {
      for (const pugi::xml_attribute attribute : description.Node.attributes()) {
        const auto declared = DeclaredPrefix(attribute.name());
        if (declared && !declared->empty() && std::string_view(attribute.value()) == property.Namespace) {
          target = description.Node;
          prefix = *declared;
        }
      }
    }
  }
  const std::string_view rdfPrefix = SplitName(tree.RDF.name()).Prefix;
  if (!target) {
    target = AppendElement(tree.RDF, &tree.RDFScope, kRDFNamespace, "rdf", "Description", rdfPrefix);
    prefix = property.Prefix;
    // The declaration must not rebind the prefix of the element that carries it.
    if (SplitName(target.name()).Prefix == prefix) prefix += '1';
    target.append_attribute(XmlnsName(prefix).c_str()).set_value(std::string(property.Namespace).c_str());
  }
  const TScope targetScope(target, &tree.RDFScope);
  pugi::xml_node element =
      AppendElement(target, &targetScope, property.Namespace, property.Prefix, property.Name, prefix);
  if (property.Form == TXMPForm::Text) {
    SetText(element, text);
    return;
  }
  const TScope elementScope(element, &targetScope);
  const std::string_view arrayName = property.Form == TXMPForm::Bag ? "Bag" : "Alt";
  pugi::xml_node array = AppendElement(element, &elementScope, kRDFNamespace, "rdf", arrayName, rdfPrefix);
  const TScope arrayScope(array, &elementScope);
  pugi::xml_node item = AppendElement(array, &arrayScope, kRDFNamespace, "rdf", "li", rdfPrefix);
  if (property.Form == TXMPForm::Alt) item.append_attribute("xml:lang").set_value("x-default");
  SetText(item, text);
}

// The value the packet holds for a property: its first value (ForEachValue)
// that has the property's form: an attribute's text, a plain element's
// text, or for an array form the first item of the element's rdf:Alt, or
// of its rdf:Bag or rdf:Seq (other writers keep dc:creator as the ordered
// array the XMP standard makes it); empty when there is none.
std::string ReadProperty(const TPacketTree& tree, const TXMPPropertyDef& property) {
  std::optional<std::string> found;
  ForEachValue(
      tree, property, [&](const TDescription& description, pugi::xml_node element, pugi::xml_attribute attribute) {
        if (!element) {
          found = attribute.value();
          return true;
        }
        if (property.Form == TXMPForm::Text) {
          found = SimpleText(element);
          return found.has_value();
        }
        const TScope elementScope(element, &description.Scope);
        const auto isArray = [&](pugi::xml_node child) {
          if (property.Form == TXMPForm::Alt) return elementScope.IsChild(child, kRDFNamespace, "Alt");
          return elementScope.IsChild(child, kRDFNamespace, "Bag") || elementScope.IsChild(child, kRDFNamespace, "Seq");
        };
        for (const pugi::xml_node array : element.children()) {
          if (!isArray(array)) continue;
          const TScope arrayScope(array, &elementScope);
          for (const pugi::xml_node item : array.children()) {
            if (arrayScope.IsChild(item, kRDFNamespace, "li")) {
              found = SimpleText(item).value_or(std::string());
              return true;
            }
          }
        }
        return false;
      });
  return found.value_or(std::string());
}

// Checks what pugixml accepts but XML with namespaces does not: one root
// element, no text outside it, characters outside XML 1.0, duplicate
// attributes, malformed or unbound prefixes. It also bounds the depth, so
// that nothing recursive ever meets a deep tree. Iterative, and linear in
// the size of the tree.
class TTreeChecker {
public:
  bool Check(const pugi::xml_document& doc) {
    int roots = 0;
    for (const pugi::xml_node child : doc.children()) {
      if (child.type() == pugi::node_element) ++roots;
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return false;
    }
    if (roots != 1) return false;
    pugi::xml_node node = doc.first_child();
    while (node) {
      if (!Enter(node)) return false;
      if (node.type() == pugi::node_element && node.first_child()) {
        node = node.first_child();
        continue;
      }
      // Leave finished nodes until one has a next sibling.
      for (;;) {
        if (node.type() == pugi::node_element) Leave();
        if (node.next_sibling()) {
          node = node.next_sibling();
          break;
        }
        node = node.parent();
        if (node.type() != pugi::node_element) {
          node = pugi::xml_node();
          break;
        }
      }
    }
    return true;
  }

private:
  bool Enter(pugi::xml_node node) {
    if (node.type() != pugi::node_element) return HasOnlyXMLChars(node.name()) && HasOnlyXMLChars(node.value());
    if (FMarks.size() >= static_cast<size_t>(TVeltranePDFLibraryXMP::kMaxPacketDepth)) return false;
    FMarks.push_back(FDeclared.size());
    FAttributeNames.clear();
    for (const pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      FAttributeNames.push_back(name);
      if (!IsQualifiedName(name) || !HasOnlyXMLChars(name) || !HasOnlyXMLChars(attribute.value())) return false;
      const auto prefix = DeclaredPrefix(name);
      if (!prefix || prefix->empty()) continue;
      // Prefixes cannot be undeclared, and xmlns cannot be declared.
      if (*attribute.value() == 0 || *prefix == "xmlns") return false;
      ++FBindings[*prefix];
      FDeclared.push_back(*prefix);
    }
    std::sort(FAttributeNames.begin(), FAttributeNames.end());
    if (std::adjacent_find(FAttributeNames.begin(), FAttributeNames.end()) != FAttributeNames.end()) return false;
    const std::string_view name = node.name();
    if (!IsQualifiedName(name) || !HasOnlyXMLChars(name) || !IsBound(SplitName(name).Prefix)) return false;
    for (const pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view prefix = SplitName(attribute.name()).Prefix;
      if (prefix != "xmlns" && !IsBound(prefix)) return false;
    }
    return true;
  }

  void Leave() {
    const size_t mark = FMarks.back();
    FMarks.pop_back();
    for (; FDeclared.size() > mark; FDeclared.pop_back()) --FBindings[FDeclared.back()];
  }

  bool IsBound(std::string_view prefix) const {
    if (prefix.empty() || prefix == "xml") return true;
    const auto found = FBindings.find(prefix);
    return found != FBindings.end() && found->second > 0;
  }

  std::unordered_map<std::string_view, int> FBindings;  // declarations in force per prefix
  std::vector<std::string_view> FDeclared;              // prefixes declared by the open elements
  std::vector<size_t> FMarks;                           // FDeclared's size as each open element began
  std::vector<std::string_view> FAttributeNames;        // of the element being entered
};

class TStringWriter : public pugi::xml_writer {
public:
  void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
  std::string Text;
};

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

}  // namespace

std::u16string PDFDateToXMPDate(std::u16string_view Value) {
  if (!Value.starts_with(u"D:")) return std::u16string(Value);
  size_t pos = 2;
  std::u16string result;
  // Appends Separator and the next Count digits; false when they are not there.
  const auto take = [&](size_t count, std::u16string_view separator) {
    if (Value.size() - pos < count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!IsDigit(Value[pos + i])) return false;
    }
    result += separator;
    result += Value.substr(pos, count);
    pos += count;
    return true;
  };
  if (!take(4, u"")) return std::u16string(Value);
  if (!take(2, u"-") || !take(2, u"-") || !take(2, u"T")) return result;
  // XMP has no time with hours alone.
  if (!take(2, u":")) {
    result += u":00";
  } else {
    take(2, u":");
  }
  if (pos >= Value.size()) return result;
  const char16_t zone = Value[pos];
  if (zone == u'Z') {
    result += u'Z';
  } else if (zone == u'+' || zone == u'-') {
    ++pos;
    const std::u16string sign(1, zone);
    if (take(2, sign)) {
      if (pos < Value.size() && Value[pos] == u'\'') ++pos;
      take(2, u":");
    }
  }
  return result;
}

TVeltranePDFLibraryXMP::TVeltranePDFLibraryXMP() {
  ResetDocument();
  CreatePacket();
}

TVeltranePDFLibraryXMP::~TVeltranePDFLibraryXMP() = default;

void TVeltranePDFLibraryXMP::ResetDocument() {
  FTitle.clear();
  FAuthor.clear();
  FSubject.clear();
  FKeywords.clear();
  FCreator.clear();
  FProducer.clear();
  FCreationDate.clear();
  FModDate.clear();
  FXMPNode = nullptr;
  FRDFNode = nullptr;
  try {
    if (FXMLDoc) {
      FXMLDoc->reset();
    } else {
      FXMLDoc = std::make_unique<pugi::xml_document>();
    }
    FError = false;
  } catch (const std::bad_alloc&) {
    FXMLDoc.reset();
    FError = true;
  }
}

void TVeltranePDFLibraryXMP::CreatePacket() {
  if (FError) return;
  ResetDocument();
  if (FError) return;
  pugi::xml_document& doc = *FXMLDoc;
  pugi::xml_node begin = doc.append_child(pugi::node_pi);
  begin.set_name("xpacket");
  begin.set_value(kPacketBegin);
  const pugi::xml_node xmpmeta = AppendElement(doc, nullptr, kXMPMetaNamespace, "x", "xmpmeta");
  const TScope metaScope(xmpmeta, nullptr);
  const pugi::xml_node rdf = AppendElement(xmpmeta, &metaScope, kRDFNamespace, "rdf", "RDF");
  pugi::xml_node end = doc.append_child(pugi::node_pi);
  end.set_name("xpacket");
  end.set_value(kPacketEnd);
  FXMPNode = xmpmeta.internal_object();
  FRDFNode = rdf.internal_object();
  WriteAllProperties();
}

void TVeltranePDFLibraryXMP::WriteAllProperties() {
  if (!FRDFNode) return;
  const TPacketTree tree{pugi::xml_node(FXMPNode), pugi::xml_node(FRDFNode)};
  ReplaceProperty(tree, kFormatProperty, "application/pdf");
  ReplaceProperty(tree, kCreatorProperty, XMLText(FAuthor));
  ReplaceProperty(tree, kDescriptionProperty, XMLText(FSubject));
  ReplaceProperty(tree, kTitleProperty, XMLText(FTitle));
  ReplaceProperty(tree, kCreatorToolProperty, XMLText(FCreator));
  ReplaceProperty(tree, kCreateDateProperty, XMLText(FCreationDate));
  ReplaceProperty(tree, kModifyDateProperty, XMLText(FModDate));
  ReplaceProperty(tree, kKeywordsProperty, XMLText(FKeywords));
  ReplaceProperty(tree, kProducerProperty, XMLText(FProducer));
}

void TVeltranePDFLibraryXMP::LoadFromString(std::string_view Source) {
  ResetDocument();
  if (FError) return;
  if (Source.empty() || !AdoptPacket(Source)) CreatePacket();
}

bool TVeltranePDFLibraryXMP::AdoptPacket(std::string_view Source) {
  if (Source.size() > kMaxPacketSize) return false;
  // Malformed UTF-8 becomes U+FFFD, so the tree and its output stay valid UTF-8.
  std::string text;
  {
    std::u16string wide;
    ConvertUTF8ToUTF16(Source, wide, kFormUTF8, kFormUTF16, kErrorReplace, kMarkDropLeading);
    ConvertUTF16ToUTF8(wide, text, kFormUTF16, kErrorReplace, kMarkKeep);
  }
  if (text.find('\0') != std::string::npos || !HasOnlyXMLCharReferences(text)) return false;
  pugi::xml_document& doc = *FXMLDoc;
  if (!doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) return false;
  if (!TTreeChecker().Check(doc)) return false;

  const pugi::xml_node root = doc.document_element();
  const TScope documentScope(pugi::xml_node(), nullptr);
  pugi::xml_node xmpmeta;
  if (documentScope.IsChild(root, kXMPMetaNamespace, "xmpmeta")) {
    xmpmeta = root;
  } else if (documentScope.IsChild(root, kRDFNamespace, "RDF")) {
    // rdf:RDF alone is a valid packet; it gets the x:xmpmeta around it.
    xmpmeta = doc.insert_child_before(pugi::node_element, root);
    xmpmeta.set_name("x:xmpmeta");
    xmpmeta.append_attribute("xmlns:x").set_value(std::string(kXMPMetaNamespace).c_str());
    if (!xmpmeta.append_move(root)) return false;
  } else {
    return false;
  }
  const TScope metaScope(xmpmeta, nullptr);
  pugi::xml_node rdf;
  for (const pugi::xml_node child : xmpmeta.children()) {
    if (metaScope.IsChild(child, kRDFNamespace, "RDF")) {
      rdf = child;
      break;
    }
  }
  if (!rdf) rdf = AppendElement(xmpmeta, &metaScope, kRDFNamespace, "rdf", "RDF");
  if (!rdf) return false;
  FXMPNode = xmpmeta.internal_object();
  FRDFNode = rdf.internal_object();
  // The mirrored properties start from what the packet holds, so that a
  // value set later, empty text included, replaces what is there.
  const TPacketTree tree{xmpmeta, rdf};
  FAuthor = UTF8ToWide(ReadProperty(tree, kCreatorProperty));
  FSubject = UTF8ToWide(ReadProperty(tree, kDescriptionProperty));
  FTitle = UTF8ToWide(ReadProperty(tree, kTitleProperty));
  FCreator = UTF8ToWide(ReadProperty(tree, kCreatorToolProperty));
  FCreationDate = UTF8ToWide(ReadProperty(tree, kCreateDateProperty));
  FModDate = UTF8ToWide(ReadProperty(tree, kModifyDateProperty));
  FKeywords = UTF8ToWide(ReadProperty(tree, kKeywordsProperty));
  FProducer = UTF8ToWide(ReadProperty(tree, kProducerProperty));
  return true;
}

std::string TVeltranePDFLibraryXMP::SaveToString() const {
  if (FError || !FXMLDoc) return {};
  // The padding goes before the packet's closing instruction: the last
  // xpacket end instruction at the top level. Text or instructions deeper
  // in the tree that merely look like it are content, not the trailer.
  pugi::xml_node trailer;
  for (const pugi::xml_node child : FXMLDoc->children()) {
    if (child.type() == pugi::node_pi && std::string_view(child.name()) == "xpacket" &&
        std::string_view(child.value()).starts_with("end=")) {
      trailer = child;
    }
  }
  TStringWriter writer;
  try {
    for (const pugi::xml_node child : FXMLDoc->children()) {
      if (child == trailer && !writer.Text.empty()) {
        writer.Text.append(kPaddingSize - 1, ' ');
        writer.Text += '\n';
      }
      child.print(writer, " ", pugi::format_indent, pugi::encoding_utf8);
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
  // The writer ends every node with a line break; the packet ends with its last node.
  if (!writer.Text.empty() && writer.Text.back() == '\n') writer.Text.pop_back();
  return std::move(writer.Text);
}

void TVeltranePDFLibraryXMP::SetProperty(std::u16string& Field, std::u16string_view Value,
                                         const TXMPPropertyDef& Property) {
  // Compared with the field, which a load fills from the packet.
  if (FError || Field == Value) return;
  Field.assign(Value);
  UpdateProperty(Property, Value);
}

void TVeltranePDFLibraryXMP::UpdateProperty(const TXMPPropertyDef& Property, std::u16string_view Value) {
  if (!FRDFNode) return;
  const TPacketTree tree{pugi::xml_node(FXMPNode), pugi::xml_node(FRDFNode)};
  ReplaceProperty(tree, Property, XMLText(Value));
}

void TVeltranePDFLibraryXMP::SetTitle(std::u16string_view Value) { SetProperty(FTitle, Value, kTitleProperty); }
void TVeltranePDFLibraryXMP::SetAuthor(std::u16string_view Value) { SetProperty(FAuthor, Value, kCreatorProperty); }
void TVeltranePDFLibraryXMP::SetSubject(std::u16string_view Value) {
  SetProperty(FSubject, Value, kDescriptionProperty);
}
void TVeltranePDFLibraryXMP::SetKeywords(std::u16string_view Value) {
  SetProperty(FKeywords, Value, kKeywordsProperty);
}
void TVeltranePDFLibraryXMP::SetCreator(std::u16string_view Value) {
  SetProperty(FCreator, Value, kCreatorToolProperty);
}
void TVeltranePDFLibraryXMP::SetProducer(std::u16string_view Value) {
  SetProperty(FProducer, Value, kProducerProperty);
}
void TVeltranePDFLibraryXMP::SetCreationDate(std::u16string_view Value) {
  SetProperty(FCreationDate, PDFDateToXMPDate(Value), kCreateDateProperty);
}
void TVeltranePDFLibraryXMP::SetModDate(std::u16string_view Value) {
  SetProperty(FModDate, PDFDateToXMPDate(Value), kModifyDateProperty);
}

void TVeltranePDFLibraryXMP::SetPDFAID(std::u16string_view Value) {
  if (FError || FPDFAID == Value) return;
  FPDFAID.assign(Value);
  UpdateProperty(kPartProperty, Value.substr(0, 1));
  UpdateProperty(kConformanceProperty, Value.size() > 1 ? Value.substr(1, 1) : std::u16string_view());
}

}  // namespace folio::pdf
