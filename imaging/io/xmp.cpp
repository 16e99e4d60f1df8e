// XMP packets read for metadata queries: the packet's XML (read by
// pugixml) as a tree of elements with their names resolved to namespaces,
// then the query's steps followed through RDF's descriptions, arrays and
// structures.
#include "imaging/io/xmp.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace folio::imaging {
namespace {

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Deeper packets are refused: XMP nests a handful of levels.
constexpr size_t kMaxXmlDepth = 64;

// The namespaces of the prefixes that queries use by convention.
constexpr std::pair<std::string_view, std::string_view> kUsualPrefixes[] = {
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"exifEX", "http://cipa.jp/exif/1.0/"},
    {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"},
    {"MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/"},
    {"rdf", kRdfNamespace},
    {"xml", kXmlNamespace},
};

struct TName {
  std::string Namespace;
  std::string Local;
  bool operator==(const TName&) const = default;
};

struct TElement {
  TName Name;
  std::vector<std::pair<TName, std::string>> Attributes;  // namespace declarations left out
  std::string Text;                                       // character data directly inside
  std::vector<size_t> Children;
};

// The packet's elements, the first the root, with their names resolved;
// the namespace each prefix was first declared with.
struct TXmlTree {
  std::vector<TElement> Elements;
  std::map<std::string, std::string, std::less<>> FirstDeclared;
};

// Reads the packet's XML; nothing when it is not well-formed, nests deeper
// than XMP does, or uses a prefix nobody declared. The elements are walked
// once, without recursion, names resolving through a map of the
// declarations in scope.
std::optional<TXmlTree> ReadXml(std::string_view Xml) {
  pugi::xml_document document;
  if (!document.load_buffer(Xml.data(), Xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  TXmlTree tree;
  std::map<std::string, std::vector<std::string>, std::less<>> inScope;  // prefix → its declarations, innermost last
  const auto resolve = [&inScope](std::string_view Qualified, bool Attribute) -> std::optional<TName> {
    const size_t colon = Qualified.find(':');
    if (colon == std::string_view::npos) {
      // Unprefixed attributes are in no namespace; elements in the default one.
      const auto found = Attribute ? inScope.end() : inScope.find(std::string_view());
      return TName{found != inScope.end() ? found->second.back() : std::string(), std::string(Qualified)};
    }
    const std::string_view prefix = Qualified.substr(0, colon);
    TName name{std::string(), std::string(Qualified.substr(colon + 1))};
    if (prefix == "xml") {
      name.Namespace = kXmlNamespace;
    } else {
      const auto found = inScope.find(prefix);
      if (found == inScope.end()) return std::nullopt;
      name.Namespace = found->second.back();
    }
    return name;
  };
  struct TOpen {
    pugi::xml_node Next;  // the next child to visit
    std::vector<std::string> Declared;
  };
  std::vector<TOpen> open;
  std::vector<size_t> openIndex;
  const auto enter = [&](pugi::xml_node Node) {
    TOpen frame{Node.first_child(), {}};
    for (const pugi::xml_attribute attribute : Node.attributes()) {
      const std::string_view name = attribute.name();
      if (name == "xmlns" || name.starts_with("xmlns:")) {
        std::string prefix(name.substr(std::min<size_t>(name.size(), 6)));
        tree.FirstDeclared.emplace(prefix, attribute.value());
        inScope[prefix].emplace_back(attribute.value());
        frame.Declared.push_back(std::move(prefix));
      }
    }
    TElement element;
    const std::optional<TName> name = resolve(Node.name(), false);
    if (!name) return false;
    element.Name = *name;
    for (const pugi::xml_attribute attribute : Node.attributes()) {
      const std::string_view attributeName = attribute.name();
      if (attributeName == "xmlns" || attributeName.starts_with("xmlns:")) continue;
      const std::optional<TName> resolved = resolve(attributeName, true);
      if (!resolved) return false;
      element.Attributes.emplace_back(*resolved, attribute.value());
    }
    for (const pugi::xml_node child : Node.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) element.Text += child.value();
    }
    const size_t index = tree.Elements.size();
    if (!openIndex.empty()) tree.Elements[openIndex.back()].Children.push_back(index);
    tree.Elements.push_back(std::move(element));
    open.push_back(std::move(frame));
    openIndex.push_back(index);
    return true;
  };
  const pugi::xml_node root = document.document_element();
  if (!root || !enter(root)) return std::nullopt;
  while (!open.empty()) {
    pugi::xml_node& next = open.back().Next;
    while (next && next.type() != pugi::node_element) next = next.next_sibling();
    if (!next) {
      for (const std::string& prefix : open.back().Declared) {
        auto found = inScope.find(prefix);
        found->second.pop_back();
        if (found->second.empty()) inScope.erase(found);
      }
      open.pop_back();
      openIndex.pop_back();
      continue;
    }
    const pugi::xml_node child = next;
    next = next.next_sibling();
    if (open.size() >= kMaxXmlDepth || !enter(child)) return std::nullopt;
  }
  return tree;
}

bool IsRdf(const TName& Name, std::string_view Local) { return Name.Namespace == kRdfNamespace && Name.Local == Local; }

const std::string* AttributeOf(const TElement& Element, const TName& Name) {
  for (const auto& [name, value] : Element.Attributes) {
    if (name == Name) return &value;
  }
  return nullptr;
}

bool SameLanguage(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(A[i]) != lower(B[i])) return false;
  }
  return true;
}

// A step that names a property or field: "prefix:name" or "{wstr=URI}:name".
std::optional<TName> StepName(std::string_view Step, const TXmlTree& Tree) {
  if (Step.starts_with("{wstr=")) {
    const size_t close = Step.find("}:");
    if (close == std::string_view::npos || close + 2 >= Step.size()) return std::nullopt;
    return TName{std::string(Step.substr(6, close - 6)), std::string(Step.substr(close + 2))};
  }
  const size_t colon = Step.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= Step.size()) return std::nullopt;
  const std::string_view prefix = Step.substr(0, colon);
  TName name{std::string(), std::string(Step.substr(colon + 1))};
  for (const auto& [usual, space] : kUsualPrefixes) {
    if (usual == prefix) name.Namespace = space;
  }
  if (name.Namespace.empty()) {
    const auto declared = Tree.FirstDeclared.find(prefix);
    if (declared == Tree.FirstDeclared.end()) return std::nullopt;
    name.Namespace = declared->second;
  }
  return name;
}

// Where a property element keeps what steps below it name: an array
// (rdf:Bag, rdf:Seq, rdf:Alt) or a structure's fields (the element itself
// with rdf:parseType="Resource", or its rdf:Description).
struct TInner {
  const TElement* Array = nullptr;
  const TElement* Fields = nullptr;
};

TInner InnerOf(const TXmlTree& Tree, const TElement& Property) {
  TInner inner;
  const std::string* parseType = AttributeOf(Property, TName{std::string(kRdfNamespace), "parseType"});
  if (parseType != nullptr && *parseType == "Resource") {
    inner.Fields = &Property;
    return inner;
  }
  if (Property.Children.empty()) {
    inner.Fields = &Property;  // fields written as attributes
    return inner;
  }
  const TElement& child = Tree.Elements[Property.Children.front()];
  if (IsRdf(child.Name, "Bag") || IsRdf(child.Name, "Seq") || IsRdf(child.Name, "Alt"))
    inner.Array = &child;
  else if (IsRdf(child.Name, "Description"))
    inner.Fields = &child;
  return inner;
}

// The value a step below Element names: an element, or an attribute's text.
struct TFound {
  const TElement* Element = nullptr;
  const std::string* Text = nullptr;
};

TFound FieldOf(const TXmlTree& Tree, const TElement& Fields, const TName& Name) {
  if (const std::string* text = AttributeOf(Fields, Name)) return TFound{nullptr, text};
  for (const size_t child : Fields.Children) {
    if (Tree.Elements[child].Name == Name) return TFound{&Tree.Elements[child], nullptr};
  }
  return {};
}

TFound StepInto(const TXmlTree& Tree, const TElement& Property, std::string_view Step) {
  const TInner inner = InnerOf(Tree, Property);
  if (Step.starts_with("{ulong=") && Step.ends_with("}")) {
    if (inner.Array == nullptr) return {};
    const std::string_view digits = Step.substr(7, Step.size() - 8);
    size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return {};
    size_t item = 0;
    for (const size_t child : inner.Array->Children) {
      if (IsRdf(Tree.Elements[child].Name, "li") && item++ == index) return TFound{&Tree.Elements[child], nullptr};
    }
    return {};
  }
  if (const std::optional<TName> name = StepName(Step, Tree)) {
    return inner.Fields != nullptr ? FieldOf(Tree, *inner.Fields, *name) : TFound{};
  }
  // A language of an alternative.
  if (inner.Array == nullptr) return {};
  const TName lang{std::string(kXmlNamespace), "lang"};
  for (const size_t child : inner.Array->Children) {
    const std::string* language = AttributeOf(Tree.Elements[child], lang);
    if (IsRdf(Tree.Elements[child].Name, "li") && language != nullptr && SameLanguage(*language, Step))
      return TFound{&Tree.Elements[child], nullptr};
  }
  return {};
}

}  // namespace

std::optional<std::string> XmpQueryValue(std::string_view Packet, std::string_view Path) {
  // Steps end at a '/' outside braces: "{wstr=URI}" holds its own.
  std::vector<std::string_view> steps;
  for (size_t at = 0; at < Path.size();) {
    if (Path[at] != '/') return std::nullopt;
    size_t end = at + 1;
    for (bool braced = false; end < Path.size() && (braced || Path[end] != '/'); ++end) {
      if (Path[end] == '{') braced = true;
      if (Path[end] == '}') braced = false;
    }
    if (end == at + 1) return std::nullopt;
    steps.push_back(Path.substr(at + 1, end - at - 1));
    at = end;
  }
  if (steps.empty()) return std::nullopt;
  const std::optional<TXmlTree> tree = ReadXml(Packet);
  if (!tree) return std::nullopt;
  const std::optional<TName> property = StepName(steps.front(), *tree);
  if (!property) return std::nullopt;
  // The property among the descriptions of the packet's rdf:RDF.
  TFound found;
  for (const TElement& element : tree->Elements) {
    if (!IsRdf(element.Name, "RDF")) continue;
    for (const size_t child : element.Children) {
      const TElement& description = tree->Elements[child];
      if (IsRdf(description.Name, "Description") && found.Element == nullptr && found.Text == nullptr)
        found = FieldOf(*tree, description, *property);
    }
    break;
  }
  size_t step = 1;
  for (; step < steps.size() && found.Element != nullptr; ++step) found = StepInto(*tree, *found.Element, steps[step]);
  if (found.Text != nullptr) return step == steps.size() ? std::optional<std::string>(*found.Text) : std::nullopt;
  if (found.Element == nullptr) return std::nullopt;
  // A simple value: its text, or the resource it names; not an array or structure.
  if (const std::string* resource = AttributeOf(*found.Element, TName{std::string(kRdfNamespace), "resource"}))
    return *resource;
  if (!found.Element->Children.empty()) return std::nullopt;
  for (const auto& [name, text] : found.Element->Attributes) {
    if (name.Namespace != kRdfNamespace && name.Namespace != kXmlNamespace)
      return std::nullopt;  // a structure's fields
  }
  return found.Element->Text;
}

}  // namespace folio::imaging
