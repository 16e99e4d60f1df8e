// The field model's appearance entries (MK, BS, DA), the appearance refresh
// and the field's actions. The drawing itself is the document's generator
// (pdf/content/FieldAppearance.cpp), reached through the form's
// OnUpdateAppearance.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

// Splits at PDF whitespace alone and drops empty pieces, so "/Helv  12 Tf" gives "/Helv", "12",
// "Tf". The DA getters and setters below count token positions back from an operator, which relies
// on there being no empty tokens.
std::vector<std::string> Tokens(std::string_view Text) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : Text) {
    if (IsPDFWhitespace(c)) {
      if (!token.empty()) tokens.push_back(std::move(token));
      // A moved-from string has an unspecified value, so it must be cleared before the next
      // character is appended.
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  // Text that doesn't end in whitespace leaves its last token pending here; without this line the
  // closing operator would be lost.
  if (!token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

// The pieces joined (a plain concatenation that GCC's -Wrestrict accepts).
std::string Concat(std::initializer_list<std::string_view> Pieces) {
  std::string text;
  for (std::string_view piece : Pieces) text.append(piece);
  return text;
}

// Inverse of Tokens except that any run of whitespace comes back as a single space.
std::string Joined(const std::vector<std::string>& Tokens) {
  std::string text;
  for (const std::string& token : Tokens) {
    if (!text.empty()) text.push_back(' ');
    text += token;
  }
  return text;
}

// Position of the last Tf, -1 when none.
int FindOperator(const std::vector<std::string>& Tokens, std::string_view Operator) {
  // Scanning from the end finds the operator that takes effect, since a later Tf overrides an
  // earlier one. The index is signed so the loop can run past 0 and stop.
  for (int k = static_cast<int>(Tokens.size()) - 1; k >= 0; --k)
    if (Tokens[static_cast<size_t>(k)] == Operator) return k;
  return -1;
}

// Removes every colour operator (rg, k, g, and cs ... scn) with its operands.
void RemoveColour(std::vector<std::string>& T) {
  // Works in place. Operands stand before their operator, so each match erases backwards from k.
  // With "/Helv 12 Tf 0 0 1 rg", rg is at 6 and takes 3 operands, so tokens 3 to 6 go and "/Helv
  // 12 Tf" remains.
  for (size_t k = 0; k < T.size();) {
    size_t operands = 0;
    if (T[k] == "rg")
      operands = 3;
    else if (T[k] == "k")
      operands = 4;
    else if (T[k] == "g")
      operands = 1;
    else if (T[k] == "scn" || T[k] == "sc")
      operands = 1;
    else if (T[k] == "cs")
      operands = 1;
    if (T[k] == "rg" || T[k] == "k" || T[k] == "g" || T[k] == "scn" || T[k] == "sc" || T[k] == "cs") {
      // An operator with too few tokens in front of it is cut from the start of the list instead
      // of wrapping below zero.
      const size_t from = k >= operands ? k - operands : 0;
      T.erase(T.begin() + static_cast<std::ptrdiff_t>(from), T.begin() + static_cast<std::ptrdiff_t>(k + 1));
      // After the erase, the next unread token sits at from, so k resumes there and isn't
      // incremented.
      k = from;
    } else {
      ++k;
    }
  }
}

}  // namespace

// ----------------------------------------------------------------- MK, BS

TPDFDictionary* TPDFField::MK(bool Create) {
  // Returns the MK dictionary whether it is stored directly or by reference. An entry of another
  // type counts as missing: it gives null, or with Create is replaced by a new dictionary. Even
  // with Create the result is null when the field has no source dictionary, so callers still test
  // it.
  if (!FSourceDict) return nullptr;
  auto* mk = dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("MK")));
  if (mk || !Create) return mk;
  mk = FStructure->NewDictionary();
  TPDFIndRef* ref = NewIndirect(mk);
  // If no indirect object could be made, the dictionary is stored directly in the field instead.
  ReplaceEntry(*FSourceDict, "MK", ref ? static_cast<TPDFObject*>(ref) : mk);
  return mk;
}

// Stores the components as an array whose length tells the kind of colour, which GetMKColorType
// reads back. The colour space name goes under a companion key chosen by Key: one for "BG", the
// other for anything else. Both entries are written together so that the name doesn't outlive the
// colour it belonged to.
void TPDFField::SetMKColor(std::string_view Key, std::initializer_list<double> Components, std::string_view CSName) {
  TPDFDictionary* mk = MK(true);
  if (!mk) return;
  ReplaceEntry(*mk, Key, FStructure->NewDoubleArray(std::vector<double>(Components)));
  const std::string csKey = Key == "BG" ? "TarnwickBGColorSpace" : "TarnwickBCColorSpace";
  ReplaceEntry(*mk, csKey, CSName.empty() ? nullptr : FStructure->NewName(CSName));
}

// Drops the colour along with its companion colour space entry. MK(false) is used so that removing
// a colour never creates an empty MK.
void TPDFField::RemoveMKColor(std::string_view Key) {
  if (TPDFDictionary* mk = MK(false)) {
    mk->PurgeKey(Key);
    mk->PurgeKey(Key == "BG" ? "TarnwickBGColorSpace" : "TarnwickBCColorSpace");
  }
}

// Component counts from 1: for [0.2 0.4 0.6], Component 3 reads item 2 and gives 0.6. A missing
// colour, a component out of range and a value that isn't finite all give 0, so use GetMKColorType
// to tell "no colour" from black.
double TPDFField::GetMKColor(std::string_view Key, int32_t Component) const {
  // MK() isn't const, so the const getters repeat the lookup themselves. Each step yields null
  // when the one before it did.
  auto* mk = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("MK"))) : nullptr;
  auto* color = mk ? dynamic_cast<TPDFArray*>(ResolveRef(mk->FindValueByKeyName(Key))) : nullptr;
  if (!color || Component < 1 || Component > color->Count()) return 0;
  const double value = NumberValue(ResolveRef(color->GetItem(Component - 1)));
  return std::isfinite(value) ? value : 0;
}

// The number of components is the type: 1, 3 or 4 for gray, RGB or CMYK. A missing colour and an
// empty array both give 0.
int32_t TPDFField::GetMKColorType(std::string_view Key) const {
  auto* mk = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("MK"))) : nullptr;
  auto* color = mk ? dynamic_cast<TPDFArray*>(ResolveRef(mk->FindValueByKeyName(Key))) : nullptr;
  return color ? color->Count() : 0;
}

std::u16string TPDFField::GetMKText(std::string_view Key) const {
  auto* mk = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("MK"))) : nullptr;
  auto* text = mk ? dynamic_cast<TPDFString*>(ResolveRef(mk->FindValueByKeyName(Key))) : nullptr;
  return text ? text->AsTextString() : std::u16string();
}

// Creates MK on demand, and does nothing for a field without a source dictionary.
void TPDFField::SetMKText(std::string_view Key, std::u16string_view Text) {
  if (TPDFDictionary* mk = MK(true)) ReplaceEntry(*mk, Key, FStructure->NewTextString(Text));
}

// Returns R as it is stored, without reducing it to one turn: 450 stays 450. Missing or non-finite
// values read as 0.
double TPDFField::GetRotation() const {
  auto* mk = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("MK"))) : nullptr;
  const double value = mk ? NumberValue(ResolveRef(mk->FindValueByKeyName("R"))) : 0;
  return std::isfinite(value) ? value : 0;
}

// Builds a new BS each time, so entries of the previous border, such as an old dash array, don't
// carry over.
void TPDFField::SetBorderStyle(double Width, std::string_view Style, double DashOn, double DashOff) {
  if (!FSourceDict) return;
  TPDFDictionary* bs = FStructure->NewDictionary();
  bs->Add("Type", FStructure->NewName("Border"));
  bs->Add("W", FStructure->NewNumeric(Width));
  bs->Add("S", FStructure->NewName(Style));
  // The braces matter: they make a two-element list such as [3 2], whereas parentheses could
  // select the count-and-value constructor.
  if (Style == "D") bs->Add("D", FStructure->NewDoubleArray(std::vector<double>{DashOn, DashOff}));
  TPDFIndRef* ref = NewIndirect(bs);
  ReplaceEntry(*FSourceDict, "BS", ref ? static_cast<TPDFObject*>(ref) : bs);
}

// Falls back to "S", the solid style, when BS or its S entry is missing or of the wrong type.
std::string TPDFField::GetBorderStyle() const {
  auto* bs = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("BS"))) : nullptr;
  auto* style = bs ? dynamic_cast<TPDFName*>(ResolveRef(bs->FindValueByKeyName("S"))) : nullptr;
  return style ? style->Name() : "S";
}

double TPDFField::GetBorderProperty(TPDFBorderProperty Property) const {
  auto* bs = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("BS"))) : nullptr;
  if (!bs) return 0;
  // A missing Type is accepted; only a Type that names something else makes the dictionary count
  // as no border.
  if (auto* type = dynamic_cast<TPDFName*>(ResolveRef(bs->FindValueByKeyName("Type")));
      type && type->Name() != "Border")
    return 0;
  // NAN marks "nothing found". It survives when the style isn't dashed or the dash array doesn't
  // have exactly two items, and the last line turns it into 0.
  double value = NAN;
  if (Property == TPDFBorderProperty::bpWidth) {
    value = NumberValue(ResolveRef(bs->FindValueByKeyName("W")));
  } else if (GetBorderStyle() == "D") {
    auto* dash = dynamic_cast<TPDFArray*>(ResolveRef(bs->FindValueByKeyName("D")));
    if (dash && dash->Count() == 2)
      value = NumberValue(ResolveRef(dash->GetItem(Property == TPDFBorderProperty::bpDashOn ? 0 : 1)));
  }
  return std::isfinite(value) ? value : 0;
}

// --------------------------------------------------------------------- DA

std::string TPDFField::GetDA() const {
  // A string on the field or inherited from its ancestors wins over the form-wide default. With
  // neither, the result is empty, which the setters below take as the cue to write a complete new
  // DA.
  if (auto* da = dynamic_cast<TPDFString*>(GetInheritableValue(FSourceDict, "DA"))) return da->AsString();
  TPDFDictionary* formDict = Form ? Form->FormDict() : nullptr;
  auto* da = formDict ? dynamic_cast<TPDFString*>(ResolveRef(formDict->FindValueByKeyName("DA"))) : nullptr;
  return da ? da->AsString() : std::string();
}

// Writes to the field's own dictionary. Since the font setters start from GetDA, the first change
// to an inherited DA gives this field its own copy and leaves the parent and the form as they
// were.
void TPDFField::SetDA(std::string_view DA) {
  if (FSourceDict) ReplaceEntry(*FSourceDict, "DA", FStructure->NewString(DA));
}

std::string TPDFField::GetFontKey() const {
  const auto tokens = Tokens(GetDA());
  const int tf = FindOperator(tokens, "Tf");
  // The font name stands two tokens before Tf. It must begin with a slash and have at least one
  // character after it: "/Helv 12 Tf" gives "Helv".
  if (tf < 2 || tokens[static_cast<size_t>(tf - 2)].size() < 2 || tokens[static_cast<size_t>(tf - 2)][0] != '/')
    return {};
  return tokens[static_cast<size_t>(tf - 2)].substr(1);
}

// Reads the token just before the last Tf. The result 0 can mean a stored size of 0, which PDF
// viewers take as automatic, or that no readable size was found.
double TPDFField::GetFontSize() const {
  const auto tokens = Tokens(GetDA());
  const int tf = FindOperator(tokens, "Tf");
  double size = 0;
  if (tf < 1 || !TryReadPDFNumber(tokens[static_cast<size_t>(tf - 1)], size)) return 0;
  return size;
}

// Changes the font name and keeps size and colour: "/Helv 12 Tf 0 g" with Key "F1" becomes "/F1 12
// Tf 0 g". An empty DA gets size 0 and black; one without a usable Tf keeps its text and has the
// font appended.
void TPDFField::SetFontKey(std::string_view Key, std::string_view DefaultFontKey) {
  (void)DefaultFontKey;
  const std::string da = GetDA();
  if (da.empty()) {
    SetDA(Concat({"/", Key, " 0 Tf 0 0 0 rg"}));
    return;
  }
  auto tokens = Tokens(da);
  const int tf = FindOperator(tokens, "Tf");
  if (tf < 2) {
    SetDA(Concat({da, " /", Key, " 0 Tf"}));
    return;
  }
  tokens[static_cast<size_t>(tf - 2)] = Concat({"/", Key});
  SetDA(Joined(tokens));
}

// Replaces only the size token when there is a Tf with both operands, so the present font stays.
// DefaultFontKey is used only when the DA is empty or lacks such a Tf. SizeText goes in unchecked,
// so it must already be a PDF number.
void TPDFField::SetFontSize(std::string_view SizeText, std::string_view DefaultFontKey) {
  const std::string da = GetDA();
  const std::string font = Concat({"/", DefaultFontKey, " ", SizeText, " Tf"});
  if (da.empty()) {
    SetDA(Concat({font, " 0 0 0 rg"}));
    return;
  }
  auto tokens = Tokens(da);
  const int tf = FindOperator(tokens, "Tf");
  if (tf < 2) {
    SetDA(Concat({da, " ", font}));
    return;
  }
  tokens[static_cast<size_t>(tf - 1)] = std::string(SizeText);
  SetDA(Joined(tokens));
}

// Operator is the complete colour text, operands included, such as "1 0 0 rg". Old colours are
// removed first and the new one goes at the end, so "/Helv 12 Tf 0 g" becomes "/Helv 12 Tf 1 0 0
// rg".
void TPDFField::SetFontColor(std::string_view Operator, std::string_view DefaultFontKey) {
  const std::string da = GetDA();
  if (da.empty()) {
    SetDA(Concat({"/", DefaultFontKey, " 0 Tf ", Operator}));
    return;
  }
  auto tokens = Tokens(da);
  RemoveColour(tokens);
  std::string text = Joined(tokens);
  text.append(" ").append(Operator);
  SetDA(text);
}

double TPDFField::GetFontColor(int32_t Component) const {
  if (Component < 1 || Component > 3) return 0;
  const auto tokens = Tokens(GetDA());
  // Searches backwards for the colour in force. In "/Helv 12 Tf 0 0 1 rg", rg is token 6, so
  // Component 3 reads token 6 - 3 + 2 = 5, which is 1.
  for (int k = static_cast<int>(tokens.size()) - 1; k >= 0; --k) {
    const std::string& op = tokens[static_cast<size_t>(k)];
    int operands = 0;
    if (op == "rg")
      operands = 3;
    else if (op == "k")
      operands = 4;
    else if (op == "g" || op == "scn")
      operands = 1;
    if (operands == 0) continue;
    // A single-operand colour has the same value for each component, so a gray reads as equal red,
    // green and blue.
    const int pick = operands == 1 ? 0 : Component - 1;
    const int at = k - operands + pick;
    double value = 0;
    if (at < 0 || !TryReadPDFNumber(tokens[static_cast<size_t>(at)], value)) return 0;
    return value;
  }
  return 0;
}

// ------------------------------------------------------------ appearances

void TPDFField::RefreshAppearance() {
  // Either leaves the drawing to the viewer or has the document draw it now, depending on the
  // form's NeedAppearances. Call it after a change that affects how the field looks.
  TPDFDictionary* formDict = Form ? Form->FormDict() : nullptr;
  if (!formDict || !FSourceDict) return;
  // An absent flag is set to true, so a form that never stated a choice takes the first branch
  // below. An existing flag is left alone.
  if (formDict->FindIndexByKeyName("NeedAppearances") < 0) Form->NeedAppearances(true);
  const TPDFFieldType type = GetFieldType();
  const bool drawnHere = type == TPDFFieldType::ftText || type == TPDFFieldType::ftPushButton ||
                         type == TPDFFieldType::ftChoice || type == TPDFFieldType::ftSignature;
  if (Form->GetNeedAppearances() != "false") {
    // The old stream would show outdated content, so it is dropped and the viewer draws a new one.
    // Checkboxes and radio buttons keep theirs, because their AP also holds the named states that
    // AS selects.
    if (drawnHere) RemoveAppearanceStream();
  } else if (drawnHere || type == TPDFFieldType::ftRadioButton) {
    UpdateAppearanceStream(false);
  }
}

void TPDFField::RemoveAppearanceStream() {
  if (!FSourceDict) return;
  FSourceDict->PurgeKey("AP");
  if (!Form) return;
  for (int32_t k = 0; k < KidCount(); ++k) {
    TPDFDictionary* kid = KidDict(k);
    if (!kid) continue;
    // Only kids that are loaded as fields of this form lose their appearance; other kids keep it.
    for (const auto& field : Form->FPDFFields)
      if (field->SourceDict() == kid) kid->PurgeKey("AP");
  }
}

// Returns true when an appearance is there or the callback reports success. Without a callback,
// form or source dictionary it returns false and changes nothing. OnlyIfNecessary leaves an
// existing normal appearance untouched.
bool TPDFField::UpdateAppearanceStream(bool OnlyIfNecessary) {
  if (!Form || !Form->OnUpdateAppearance || !FSourceDict) return false;
  if (OnlyIfNecessary && NormalAppearance()) return true;
  return Form->OnUpdateAppearance(*this);
}

TPDFStream* TPDFField::NormalAppearance() const {
  auto* ap = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("AP"))) : nullptr;
  if (!ap) return nullptr;
  TPDFObject* normal = ap->FindValueByKeyName("N");
  // N is either one appearance or a dictionary of states. For states, AS names the current one:
  // with AS "Off", the entry "Off" is taken. Without AS there is no current appearance.
  if (auto* states = dynamic_cast<TPDFDictionary*>(ResolveRef(normal))) {
    auto* state = dynamic_cast<TPDFName*>(ResolveRef(FSourceDict->FindValueByKeyName("AS")));
    if (!state) return nullptr;
    normal = states->FindValueByKeyName(state->Name());
  }
  // Only a reference to a stream counts.
  return dynamic_cast<TPDFIndRef*>(normal) ? dynamic_cast<TPDFStream*>(ResolveRef(normal)) : nullptr;
}

TPDFIndRef* TPDFField::GetNormalAPDictRef() const {
  TPDFStream* stream = NormalAppearance();
  return stream ? NewRefTo(stream) : nullptr;
}

void TPDFField::SetCheckStyle(TPDFFormFieldCheckStyle Style, TPDFFormFieldCheckPosition Position) {
  if (!FSourceDict) return;
  static constexpr const char16_t* kGlyphs[] = {u"8", u"4", u"l", u"4", u"l"};
  // Style is used directly as the table index, so the enum's values must stay in step with this
  // table's order and length.
  SetMKText("CA", kGlyphs[static_cast<int>(Style)]);
  // The position is passed to the drawing callback through this member. It holds only for the
  // update below and is set back to centre afterwards, so later refreshes don't inherit it.
  CheckPosition = Position;
  auto* ap = dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("AP")));
  if (!ap) {
    ap = FStructure->NewDictionary();
    FSourceDict->Add("AP", ap);
  }
  // The rollover and down looks would still show the old mark, so they are removed and only N is
  // kept.
  ap->PurgeKey("R");
  ap->PurgeKey("D");
  auto* normal = dynamic_cast<TPDFDictionary*>(ResolveRef(ap->FindValueByKeyName("N")));
  // Exactly two states are expected, as NewField makes for a checkbox. Anything else is replaced
  // by empty "Yes" and "Off" streams, giving the generator a target for each state.
  if (!normal || normal->Count() != 2) {
    normal = FStructure->NewDictionary();
    normal->Add("Yes", NewIndirect(FStructure->NewStream("", false)));
    normal->Add("Off", NewIndirect(FStructure->NewStream("", false)));
    ReplaceEntry(*ap, "N", normal);
  }
  UpdateAppearanceStream(false);
  CheckPosition = TPDFFormFieldCheckPosition::cpCenter;
}

// ---------------------------------------------------------------- actions

void TPDFField::PlaceAction(std::string_view ActionType, TPDFDictionary* Action) {
  if (!FSourceDict) return;
  // "U" is stored as the field's main action A; other triggers go into AA under their own key, and
  // AA is created when missing. An action already there for the same trigger is replaced.
  if (ActionType == "U") {
    ReplaceEntry(*FSourceDict, "A", Action);
    return;
  }
  auto* aa = dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("AA")));
  if (!aa) {
    aa = FStructure->NewDictionary();
    ReplaceEntry(*FSourceDict, "AA", aa);
  }
  ReplaceEntry(*aa, ActionType, Action);
}

void TPDFField::AddJavaScriptAction(std::string_view ActionType, std::u16string_view JavaScript, bool AsString,
                                    bool Compress) {
  if (!FSourceDict) return;
  TPDFDictionary* action = FStructure->NewDictionary();
  action->Add("Type", FStructure->NewName("Action"));
  action->Add("S", FStructure->NewName("JavaScript"));
  if (AsString) {
    action->Add("JS", FStructure->NewTextString(JavaScript));
  } else {
    TPDFIndRef* ref = NewIndirect(FStructure->NewTextStream(JavaScript, Compress));
    // If the script stream couldn't be made indirect, the script is stored as a text string so
    // that the action still has its JS.
    action->Add("JS", ref ? static_cast<TPDFObject*>(ref) : FStructure->NewTextString(JavaScript));
  }
  PlaceAction(ActionType, action);
}

// An empty TriggerEvent reads A and anything else looks in AA. PlaceAction stores "U" in A, so
// callers wanting that one must also ask with an empty name, as the two getters below do.
TPDFDictionary* TPDFField::GetAction(std::string_view TriggerEvent) const {
  if (!FSourceDict) return nullptr;
  if (TriggerEvent.empty()) return dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("A")));
  auto* aa = dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("AA")));
  return aa ? dynamic_cast<TPDFDictionary*>(ResolveRef(aa->FindValueByKeyName(TriggerEvent))) : nullptr;
}

std::u16string TPDFField::GetJavaScriptAction(std::string_view ActionType) const {
  TPDFDictionary* action = GetAction(ActionType);
  // An AA entry for "U" is preferred; A is consulted only when there is none.
  if (!action && ActionType == "U") action = GetAction("");
  TPDFObject* js = action ? ResolveRef(action->FindValueByKeyName("JS")) : nullptr;
  if (auto* text = dynamic_cast<TPDFString*>(js)) return text->AsTextString();
  // JS may be a string or a stream, matching both forms AddJavaScriptAction writes. A stream that
  // can't be decoded gives an empty result.
  if (auto* stream = dynamic_cast<TPDFStream*>(js)) {
    std::string decoded;
    if (stream->TryGetDecodedStream(decoded)) return PDFTextStringToWide(decoded);
  }
  return {};
}

void TPDFField::AddWebLinkAction(std::string_view ActionType, std::string_view Link) {
  TPDFDictionary* action = FStructure->NewDictionary();
  action->Add("Type", FStructure->NewName("Action"));
  action->Add("S", FStructure->NewName("URI"));
  action->Add("URI", FStructure->NewString(Link));
  PlaceAction(ActionType, action);
}

std::string TPDFField::GetWebLinkAction(std::string_view ActionType) const {
  TPDFDictionary* action = GetAction(ActionType);
  if (!action && ActionType == "U") action = GetAction("");
  auto* uri = action ? dynamic_cast<TPDFString*>(ResolveRef(action->FindValueByKeyName("URI"))) : nullptr;
  return uri ? uri->AsString() : std::string();
}

// Builds a SubmitForm action whose target is a URL file specification, with the same link under F
// and UF. PlaceAction then files it by trigger.
void TPDFField::AddAction(std::string_view ActionType, std::string_view Link) {
  TPDFDictionary* file = FStructure->NewDictionary();
  file->Add("F", FStructure->NewString(Link));
  file->Add("FS", FStructure->NewName("URL"));
  file->Add("Type", FStructure->NewName("FileSpec"));
  file->Add("UF", FStructure->NewString(Link));
  TPDFDictionary* action = FStructure->NewDictionary();
  action->Add("Type", FStructure->NewName("Action"));
  action->Add("S", FStructure->NewName("SubmitForm"));
  action->Add("F", file);
  PlaceAction(ActionType, action);
}

// A null reference is ignored, so this can't be used to clear an existing OC entry.
void TPDFField::SetOptional(TPDFIndRef* OCGRef) {
  if (FSourceDict && OCGRef) ReplaceEntry(*FSourceDict, "OC", OCGRef);
}

}  // namespace folio::pdf
