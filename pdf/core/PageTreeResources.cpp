// The current page's resource dictionary: registering fonts, images,
// graphics states, forms, colour spaces, patterns, shadings and
// optional-content groups under their names, replacing an image, and listing
// the colour spaces the page uses.
#include "pdf/core/Digest.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// A backslash and a double quote: the colour-space listing wraps names in
// them.
constexpr std::string_view kQuote = "\\\"";
constexpr std::string_view kLineEnd = "\r\n";

// The name an array element stands for: a name's text, the first name of
// an array (an alternate space such as [/ICCBased ...]), else empty.
std::string ElementName(TPDFObject* Element) {
  // The element may itself be a reference, so it is resolved before its type is tested.
  TPDFObject* value = FollowRef(Element);
  if (auto* name = dynamic_cast<TPDFName*>(value)) return name->Name();
  if (auto* list = dynamic_cast<TPDFArray*>(value)) {
    if (auto* first = dynamic_cast<TPDFName*>(FollowRef(list->GetItem(0)))) return first->Name();
  }
  return {};
}

// Builds the start of a listing row. Kind Resource and name CS0 give Resource,\"CS0\" with the
// backslashes included.
std::string QuotedName(std::string_view Kind, std::string_view Name) {
  std::string text(Kind);
  text.append(",").append(kQuote).append(Name).append(kQuote);
  return text;
}

// Forms that share one Resources dictionary list it once each, as each
// draws with it; only a dictionary already on the current path (a form
// that draws itself) ends the descent. Forms or colorants that share
// their parts level after level would make the listing exponential, so a
// hostile file's listing stops after kMaxSteps entries and spaces.
class TColorSpaceLister {
public:
  // Collects the finished rows; FindColorSpaces moves it out at the end.
  std::string Text;

  // One budget covers the whole listing, nested forms and colorants included. Rows written before
  // it runs out are kept.
  static constexpr int64_t kMaxSteps = 250000;

  // The insertion into FOnPath is tested last, so a call refused for another reason leaves no mark
  // behind. Erasing the mark afterwards lets a sibling form list the same dictionary again.
  void ListColorSpaces(TPDFDictionary* Resources, int Depth) {
    if (!Resources || Depth >= kMaxPageTreeDepth || Spent() || !FOnPath.insert(Resources).second) return;
    ListEntries(Resources, Depth);
    FOnPath.erase(Resources);
  }

private:
  // Counts one step; true once the budget is gone.
  bool Spent() { return ++FSteps > kMaxSteps; }

  // Lists the named colour spaces first, then the XObjects with the resources they carry.
  void ListEntries(TPDFDictionary* Resources, int Depth) {
    if (auto* spaces = FollowedValue<TPDFDictionary>(Resources, "ColorSpace")) {
      for (const TPDFEntry& entry : spaces->Entries) {
        if (Spent()) return;
        if (!entry.Key) continue;
        // Only array spaces get a row here; an entry that is a plain name is passed over.
        if (auto* space = dynamic_cast<TPDFArray*>(FollowRef(entry.Value)))
          DescribeColorSpace(QuotedName("Resource", entry.Key->Name()), space, 0);
      }
    }
    if (auto* objects = FollowedValue<TPDFDictionary>(Resources, "XObject")) {
      for (const TPDFEntry& entry : objects->Entries) {
        if (Spent()) return;
        auto* stream = dynamic_cast<TPDFStream*>(FollowRef(entry.Value));
        if (!entry.Key || !stream) continue;
        TPDFDictionary* dict = stream->Dictionary();
        const auto* subtype = dynamic_cast<const TPDFName*>(dict->FindValueByKeyName("Subtype"));
        const std::string kind = subtype ? subtype->Name() : std::string("Unknown");
        // The descent comes before this object's own row, so the spaces inside a form are listed
        // ahead of the form's own ColorSpace.
        ListColorSpaces(FollowedValue<TPDFDictionary>(dict, "Resources"), Depth + 1);
        const std::string prefix = QuotedName("XObject", entry.Key->Name());
        TPDFObject* space = dict->FindValueByKeyName("ColorSpace", true);
        if (auto* list = dynamic_cast<TPDFArray*>(space)) {
          DescribeColorSpace(prefix, list, 0);
        } else if (auto* name = dynamic_cast<TPDFName*>(space)) {
          // An image Im1 in DeviceRGB gives XObject,\"Im1\",Image,,DeviceRGB,-1,-1,-1,-1. The
          // subtype appears only in this kind of row.
          Text.append(prefix).append(",").append(kind).append(",,").append(name->Name());
          Text.append(",-1,-1,-1,-1").append(kLineEnd);
        }
      }
    }
  }

  // Appends rows for one array space, chosen by its family name; families other than the three
  // below add nothing. Prefix already holds the kind and the quoted resource name, and Depth
  // counts the colorants nested inside colorants.
  void DescribeColorSpace(const std::string& Prefix, TPDFArray* Space, int Depth) {
    if (Depth >= kMaxPageTreeDepth || Spent()) return;
    const std::string family = ElementName(Space->GetItem(0));
    std::string base = Prefix;
    base.append(",").append(family).append(",");
    if (family == "ICCBased") {
      // The base already ends in a comma, so CS0 gives Resource,\"CS0\",ICCBased,,,0,0,0.
      Text.append(base).append(",,0,0,0").append(kLineEnd);
    } else if (family == "Separation") {
      std::string line = base;
      line.append(kQuote).append(ElementName(Space->GetItem(1))).append(kQuote).append(",");
      line.append(ElementName(Space->GetItem(2))).append(",");
      TPDFObject* tint = FollowRef(Space->GetItem(3));
      if (auto* function = dynamic_cast<TPDFDictionary*>(tint)) {
        // C1 is the colour at full tint. With a spot colour Gold over DeviceCMYK and C1 of 0 0.2
        // 0.8 0, the row ends in \"Gold\",DeviceCMYK,0,0.2,0.8,0. A C1 without exactly four
        // components gives no row, as the columns would not fit.
        auto* c1 = FollowedValue<TPDFArray>(function, "C1");
        if (!c1 || c1->Count() != 4) return;
        for (int32_t i = 0; i < 4; ++i) {
          if (i > 0) line.append(",");
          line.append(c1->GetItem(i)->Output());
        }
        Text.append(line).append(kLineEnd);
      } else if (dynamic_cast<TPDFStream*>(tint)) {
        // A function held in a stream is not evaluated; -1 fills the four columns instead.
        Text.append(line).append("-1,-1,-1,-1").append(kLineEnd);
      }
    } else if (family == "DeviceN") {
      // Starts at 1 because element 0 is the family name.
      for (int32_t i = 1; i < Space->Count(); ++i) {
        TPDFObject* element = FollowRef(Space->GetItem(i));
        if (auto* names = dynamic_cast<TPDFArray*>(element)) {
          for (TPDFObject* item : names->Items) {
            if (Spent()) return;
            auto* name = dynamic_cast<TPDFName*>(FollowRef(item));
            // The colorant None makes no marks on the page, so it gets no row.
            if (name && name->Name() != "None")
              Text.append(base).append(name->Name()).append(",Colorant,-1,-1,-1,-1").append(kLineEnd);
          }
        } else if (auto* attributes = dynamic_cast<TPDFDictionary*>(element)) {
          // A tint function that is a plain dictionary also reaches this branch; having no
          // Colorants, it is skipped.
          auto* colorants = FollowedValue<TPDFDictionary>(attributes, "Colorants");
          if (!colorants) continue;
          for (const TPDFEntry& entry : colorants->Entries) {
            auto* colorant = dynamic_cast<TPDFArray*>(FollowRef(entry.Value));
            // Passing Prefix rather than base keeps the resource name but lets the colorant state
            // its own family. The pointer test stops a space that lists itself; longer loops end
            // at the depth limit or the step budget.
            if (colorant && colorant != Space) DescribeColorSpace(Prefix, colorant, Depth + 1);
          }
        }
      }
    }
  }

  // Holds only the dictionaries of the current descent, not all those ever seen.
  std::unordered_set<const TPDFDictionary*> FOnPath;
  int64_t FSteps = 0;
};

}  // namespace

// Returns the nearest Resources, from the page itself or an ancestor, and creates one on the page
// if there is none. An inherited dictionary is returned as it is, not copied, so names added to it
// also reach other pages that inherit it. Null means there is no current page.
TPDFDictionary* TPDFPageTree::GetResources() {
  if (!FPageDict) return nullptr;
  TPDFObject* value = nullptr;
  for (TPDFDictionary* node : PageAncestorChain(FPageDict)) {
    value = node->FindValueByKeyName("Resources");
    if (value) break;
  }
  if (!value) {
    value = FStructure->NewDictionary();
    FPageDict->Add("Resources", value);
  }
  auto* resources = dynamic_cast<TPDFDictionary*>(FollowRef(value));
  if (!resources) {
    // The unusable value may belong to an ancestor. The new dictionary goes on the page itself,
    // where it takes precedence over that value.
    FPageDict->DeleteEntryByKeyName("Resources");
    resources = FStructure->NewDictionary();
    FPageDict->Add("Resources", resources);
  }
  return resources;
}

// Returns the dictionary for one category, such as Font, and replaces a value that does not
// resolve to a dictionary. Resources must not be null.
TPDFDictionary* TPDFPageTree::ResourceCategory(TPDFDictionary* Resources, std::string_view Category) {
  TPDFObject* value = Resources->FindValueByKeyName(Category);
  if (!value) {
    value = FStructure->NewDictionary();
    Resources->Add(Category, value);
  }
  auto* names = dynamic_cast<TPDFDictionary*>(FollowRef(value));
  if (!names) {
    Resources->DeleteEntryByKeyName(Category);
    names = FStructure->NewDictionary();
    Resources->Add(Category, names);
  }
  return names;
}

// Binds Name to Ref within a category. If F1 already points to object 12 and Ref names object 15,
// the entry is replaced; an equal reference stays, and so does a value that is not a reference.
void TPDFPageTree::UseResource(TPDFDictionary* Resources, std::string_view Category, std::string_view Name,
                               TPDFIndRef* Ref) {
  if (!Resources || !Ref) return;
  TPDFDictionary* names = ResourceCategory(Resources, Category);
  TPDFObject* existing = names->FindValueByKeyName(Name);
  if (!existing) {
    names->Add(Name, Ref);
    return;
  }
  auto* existingRef = dynamic_cast<TPDFIndRef*>(existing);
  if (existingRef && (existingRef->ObjNum != Ref->ObjNum || existingRef->GenNum != Ref->GenNum)) {
    names->DeleteEntryByKeyName(Name);
    names->Add(Name, Ref);
  }
}

void TPDFPageTree::UseFont(const TPDFResourceObject& Font) {
  UseResource(GetResources(), "Font", Font.ResourceName(), Font.ResourceRef());
}

void TPDFPageTree::UseImage(const TPDFImageResource& Image) { UseImageAt(Image, 0); }

// Registers the fonts, images, graphics states and patterns the image includes on the page as
// well, before the image itself.
void TPDFPageTree::UseImageAt(const TPDFImageResource& Image, int Depth) {
  // Forms made from metafiles may include each other; a loop ends here.
  if (Depth >= kMaxPageTreeDepth) return;
  const TPDFIncludedResources included = Image.IncludedResources();
  for (const TPDFResourceObject* font : included.Fonts)
    if (font) UseFont(*font);
  for (const TPDFImageResource* image : included.Images)
    if (image) UseImageAt(*image, Depth + 1);
  for (const TPDFNamedRef& state : included.GraphicsStates) UseGS(state.Name, state.Ref, nullptr);
  for (const TPDFNamedRef& pattern : included.Patterns) UsePattern(pattern.Name, pattern.Ref);
  UseResource(GetResources(), "XObject", Image.ResourceName(), Image.ResourceRef());
}

// A null Resources means the current page's own dictionary.
void TPDFPageTree::UseGS(std::string_view GSName, TPDFIndRef* GS, TPDFDictionary* Resources) {
  UseResource(Resources ? Resources : GetResources(), "ExtGState", GSName, GS);
}

void TPDFPageTree::UseXObject(std::string_view XOName, TPDFIndRef* XObjectRef) {
  UseResource(GetResources(), "XObject", XOName, XObjectRef);
}

void TPDFPageTree::UseColorSpace(std::string_view CSName, TPDFIndRef* CS) {
  UseResource(GetResources(), "ColorSpace", CSName, CS);
}

void TPDFPageTree::UsePattern(std::string_view CSName, TPDFIndRef* CS) {
  UseResource(GetResources(), "Pattern", CSName, CS);
}

void TPDFPageTree::UseShading(std::string_view CSName, TPDFIndRef* CS) {
  UseResource(GetResources(), "Shading", CSName, CS);
}

// Derives the resource name from the group, so the same group gets the same name on each page
// where it is used. The returned name is the one registered under Properties; it is empty without
// a page or a reference.
std::string TPDFPageTree::UseOCG(TPDFIndRef* OCGRef) {
  TPDFDictionary* resources = GetResources();
  if (!resources || !OCGRef) return {};
  std::string hashed;
  if (auto* group = dynamic_cast<TPDFDictionary*>(OCGRef->Obj())) {
    if (auto* name = FollowedValue<TPDFString>(group, "Name")) hashed = name->AsString();
  }
  // The reference is hashed along with the title, so two groups both titled Plan still give
  // different input.
  hashed.append(OCGRef->Output());
  std::string resourceName("TarnwickOCG");
  resourceName.append(MD5DigestToHex(MD5OfString(hashed)).substr(0, 8));
  UseResource(resources, "Properties", resourceName, OCGRef);
  return resourceName;
}

// Puts the new image under the old one's resource name, so content that draws that name needs no
// change. NewImage is renamed to match.
bool TPDFPageTree::ReplaceImage(const TPDFImageResource& OriginalImage, TPDFImageResource& NewImage) {
  auto* objects = FollowedValue<TPDFDictionary>(GetResources(), "XObject");
  const TPDFIndRef* original = OriginalImage.ResourceRef();
  if (!objects || !original || !NewImage.ResourceRef()) return false;
  const std::string written = original->Output();
  std::string name;
  bool found = false;
  for (const TPDFEntry& entry : objects->Entries) {
    // The scan runs to the end, so if several names point to the original, the last one is
    // replaced.
    if (entry.Key && entry.Value && entry.Value->Output() == written) {
      name = entry.Key->Name();
      found = true;
    }
  }
  if (!found) return false;
  objects->DeleteEntryByKeyName(name);
  objects->Add(name, NewImage.ResourceRef());
  // The name must be set before UseImage, which would otherwise register the image a second time
  // under its former name. The call then adds what the new image includes.
  NewImage.SetResourceName(name);
  UseImage(NewImage);
  return true;
}

// The argument is not used; the listing covers the current page. A page without Resources is given
// an empty dictionary on the way.
std::string TPDFPageTree::FindColorSpaces(int32_t) {
  TColorSpaceLister lister;
  lister.ListColorSpaces(GetResources(), 0);
  // Text is a member of a local object, so without the move it would be copied.
  return std::move(lister.Text);
}

}  // namespace folio::pdf
