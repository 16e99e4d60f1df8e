// The object model: ownership, release, common names and the editing
// operations of dictionaries, arrays, streams and rectangles.
#include "pdf/core/Structure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pdf/core/Flate.h"
#include "platform/Stream.h"

namespace folio::pdf {
namespace {

// S makes and owns the objects, so the tests keep bare pointers and never delete them.
class StructureTest : public ::testing::Test {
protected:
  TPDFStructure S;

  // Compares addresses and never looks inside obj, so it may be asked about an object that has
  // been freed. Ask before making new objects, because a new one could be given the same address.
  bool IsRegistered(const TPDFObject* obj) {
    for (int32_t i = 0; i < S.ObjectCount(); ++i) {
      if (S.GetObject(i) == obj) return true;
    }
    return false;
  }
};

TEST_F(StructureTest, FactoryRegistersInCreationOrder) {
  TPDFName* name = S.NewName("A");
  TPDFNumeric* number = S.NewNumeric(1);
  TPDFArray* array = S.NewArray({name, number});
  ASSERT_EQ(S.ObjectCount(), 3);
  EXPECT_EQ(S.GetObject(0), name);
  EXPECT_EQ(S.GetObject(1), number);
  EXPECT_EQ(S.GetObject(2), array);
  // An index outside the list gives null on either side instead of an error.
  EXPECT_EQ(S.GetObject(3), nullptr);
  EXPECT_EQ(S.GetObject(-1), nullptr);
  EXPECT_EQ(array->Count(), 2);
  EXPECT_EQ(name->Owner(), &S);
  EXPECT_FALSE(name->IsIndirect());
  // An object starts out direct; giving it an object and generation number is what makes it
  // indirect.
  name->Own(7, 2);
  EXPECT_TRUE(name->IsIndirect());
  EXPECT_EQ(name->IndObjNum(), 7);
  EXPECT_EQ(name->IndGenNum(), 2);
  // A stream makes its own dictionary, registered before it.
  TPDFStream* stream = S.NewStreamWithDict("xyz", nullptr);
  ASSERT_NE(stream->Dictionary(), nullptr);
  EXPECT_TRUE(IsRegistered(stream->Dictionary()));
  EXPECT_EQ(stream->Dictionary()->Count(), 0);  // no Length touched
  EXPECT_EQ(stream->Stream(), "xyz");
}

// Clear returns the structure to its starting settings as well as emptying it. PDFPrecision is the
// pattern that belongs to PDFPrecNum, so the two must change together: 2 goes with "0.00" and 4
// with "0.0000".
TEST_F(StructureTest, ClearFreesEverythingAndResetsSettings) {
  S.NewName("A");
  S.SetPDFPrecNum(2);
  EXPECT_EQ(S.PDFPrecision, "0.00");
  S.OldFormat = false;
  S.Clear();
  EXPECT_EQ(S.ObjectCount(), 0);
  EXPECT_EQ(S.PDFPrecNum, 4);
  EXPECT_EQ(S.PDFPrecision, "0.0000");
  EXPECT_TRUE(S.OldFormat);
  // The common-name cache does not outlive the objects.
  TPDFName* type = S.NewCommonName("Type");
  // A cache that still held a name from before Clear would hand out a freed object, which would
  // not be found in the new list.
  EXPECT_TRUE(IsRegistered(type));
}

// Reserved tells the free slots beyond the objects in use. Registration has to keep at least 100
// of them however many objects are added, and reserving more must not change the object count: 1 +
// 5000 stays 5001.
TEST_F(StructureTest, RegistrationKeepsSpareSlots) {
  S.NewNull();
  EXPECT_GE(S.Reserved(), 100);
  for (int i = 0; i < 5000; ++i) S.NewNull();
  EXPECT_GE(S.Reserved(), 100);
  S.ReserveObjects(20000);
  EXPECT_GE(S.Reserved(), 20000);
  EXPECT_EQ(S.ObjectCount(), 5001);
}

// ------------------------------------------------------------ common names

TEST_F(StructureTest, CommonNamesAreSharedOnlyForListedTexts) {
  TPDFName* type1 = S.NewCommonName("Type");
  TPDFName* type2 = S.NewCommonName("Type");
  EXPECT_EQ(type1, type2);
  EXPECT_TRUE(type1->IsCommon());
  // "Foo" is not listed, so each call makes a new object, yet both are marked common. The mark
  // therefore does not mean that a name is shared, only that it came from NewCommonName.
  TPDFName* foo1 = S.NewCommonName("Foo");
  TPDFName* foo2 = S.NewCommonName("Foo");
  EXPECT_NE(foo1, foo2);
  EXPECT_TRUE(foo1->IsCommon());
  EXPECT_TRUE(foo2->IsCommon());
  // Matching is exact: a prefix of a listed name is not listed.
  EXPECT_NE(S.NewCommonName("Typ"), S.NewCommonName("Typ"));
  // The test is whether "[text]" occurs in the list text, so a text
  // spanning two items counts, and then the first such name is found.
  TPDFName* span1 = S.NewCommonName("Type][Subtype");
  EXPECT_EQ(S.NewCommonName("Type][Subtype"), span1);
}

// NewCommonName looks through the registered names before making one, so it can adopt a plain name
// and mark it common. Code that holds such a name finds its release rules changed, since common
// names are not removed by RemoveObject.
TEST_F(StructureTest, CommonNameIsTheFirstRegisteredNameWithThatText) {
  TPDFName* parsed = S.NewName("Pages");  // a plain name, registered first
  TPDFName* common = S.NewCommonName("Pages");
  EXPECT_EQ(common, parsed);
  EXPECT_TRUE(parsed->IsCommon());
  EXPECT_EQ(S.FindName("Pages"), parsed);
  EXPECT_EQ(S.FindName("Nope"), nullptr);
}

// The cached answer must give way whenever a rename changes which registered name is the first
// with the text. Here the answer goes from type to early, back to type once early is renamed, and
// to a new object when no "Type" is left.
TEST_F(StructureTest, CommonNameFollowsRenamedNames) {
  TPDFName* early = S.NewName("Other");
  TPDFName* type = S.NewCommonName("Type");
  ASSERT_NE(type, early);
  // The earlier name takes the text: it is now the first "Type".
  early->SetTo("Type");
  EXPECT_EQ(S.NewCommonName("Type"), early);
  // The shared name loses the text: the next lookup must not return it.
  early->SetTo("Gone");
  EXPECT_EQ(S.NewCommonName("Type"), type);
  type->SetTo("Renamed");
  TPDFName* fresh = S.NewCommonName("Type");
  EXPECT_NE(fresh, type);
  EXPECT_EQ(fresh->Name(), "Type");
  // Setting a name to its own text keeps it.
  fresh->SetTo(fresh->Name());
  EXPECT_EQ(fresh->Name(), "Type");
  EXPECT_EQ(S.NewCommonName("Type"), fresh);
}

// ------------------------------------------------------------------ release

TEST_F(StructureTest, RemoveObjectFollowsTheReleaseRules) {
  TPDFDictionary* dict = S.NewDictionary();
  TPDFNumeric* held = S.NewNumeric(1);
  dict->Add("Held", held);
  TPDFName* common = S.NewCommonName("Foo");
  TPDFNumeric* free = S.NewNumeric(2);
  TPDFStructure other;
  TPDFNumeric* foreign = other.NewNumeric(3);
  // Taken after all objects are made, so the counts below measure removals alone.
  const int32_t before = S.ObjectCount();

  S.RemoveObject(held);
  S.RemoveObject(common);
  S.RemoveObject(foreign);
  S.RemoveObject(nullptr);
  EXPECT_EQ(S.ObjectCount(), before);
  EXPECT_TRUE(IsRegistered(held));
  EXPECT_TRUE(IsRegistered(common));
  EXPECT_EQ(other.ObjectCount(), 1);

  S.RemoveObject(free);
  // The common name was made before the freed number, so after the removal it becomes the last
  // object in the list.
  EXPECT_EQ(S.ObjectCount(), before - 1);
  // Later objects keep their order.
  EXPECT_EQ(S.GetObject(S.ObjectCount() - 1), common);

  // Once nothing holds it, the value can go (Purge on the object itself).
  dict->PurgeKey("Held");
  EXPECT_TRUE(IsRegistered(held));  // dropping an entry frees nothing
  // Purge on the object applies the same rule as RemoveObject: it worked only after the dictionary
  // had let go of the value.
  held->Purge();
  EXPECT_FALSE(IsRegistered(held));
}

// A released tree takes what it holds along, except what another
// registered object holds, the listed common names that NewCommonName hands
// out again, and references other than those made for one entry.
TEST_F(StructureTest, ReleaseTreeFreesTheTreeButWhatOthersHold) {
  TPDFDictionary* page = S.NewDictionary();
  TPDFArray* box = S.NewDoubleArray({0, 0, 612, 792});
  TPDFDictionary* resources = S.NewDictionary();
  TPDFArray* procSet = S.NewArray({S.NewCommonName("PDF"), S.NewName("ImageC")});
  TPDFIndRef* ref = S.NewIndirectRef(7, 0);
  TPDFIndRef* parent = S.NewEntryRef(2, 0);
  // Made like the parent reference, but it will sit in the resources, which a second dictionary
  // holds; the two show that the holder decides, not the way the reference was made.
  TPDFIndRef* sharedEntryRef = S.NewEntryRef(9, 0);
  page->Add("Type", S.NewCommonName("Page"));
  page->Add("Parent", parent);
  page->Add("MediaBox", box);
  page->Add("Rotate", S.NewNumeric(90));  // an unlisted key: a name of its own
  page->Add("Contents", ref);
  resources->Add("ProcSet", procSet);
  resources->Add("Thumb", sharedEntryRef);
  page->Add("Resources", resources);
  // Entries keep the order in which they were added, so index 3 is "Rotate". The key pointer has
  // to be fetched now, because the page is gone after the release.
  TPDFName* rotateKey = page->Entries[3].Key;
  ASSERT_EQ(rotateKey->Name(), "Rotate");
  TPDFName* pageName = S.NewCommonName("Page");
  TPDFDictionary* other = S.NewDictionary();
  // This second holder is what keeps the resources, and with them the ProcSet array and the entry
  // reference, out of the release.
  other->Add("Shared", resources);

  S.ReleaseTree(page);
  EXPECT_FALSE(IsRegistered(page));
  EXPECT_FALSE(IsRegistered(box));
  EXPECT_FALSE(IsRegistered(rotateKey)) << "a key name nothing else can be handed";
  EXPECT_TRUE(IsRegistered(pageName));
  EXPECT_EQ(S.NewCommonName("Page"), pageName);
  EXPECT_TRUE(IsRegistered(ref)) << "references stay for the records that place them";
  EXPECT_FALSE(IsRegistered(parent)) << "a reference made for its entry goes with it";
  EXPECT_TRUE(IsRegistered(sharedEntryRef)) << "held by another object";
  ASSERT_TRUE(IsRegistered(resources));
  ASSERT_TRUE(IsRegistered(procSet));
  // Being registered is not enough: the output shows that the surviving part still has its keys,
  // its names and its reference, so nothing below it was freed by mistake.
  EXPECT_EQ(other->Output(), "<<\n/Shared <<\n/ProcSet [ /PDF /ImageC ]\n/Thumb 9 0 R\n>>\n>>\n");
}

// Trees released one after another among many other objects are freed in
// batches as the releases go on, without anyone asking; what another object
// holds stays through every batch.
TEST_F(StructureTest, TreesReleasedOneByOneAreFreedAlongTheWay) {
  // The 2000 numbers are the many other objects among which the small trees are released; they
  // also put the shared dictionaries at index 2000 and later.
  TPDFArray* kept = S.NewArray();
  for (int i = 0; i < 2000; ++i) kept->Add(S.NewNumeric(i));
  std::vector<TPDFObject*> released;
  for (int i = 0; i < 300; ++i) {
    TPDFDictionary* page = S.NewDictionary();
    TPDFDictionary* shared = S.NewDictionary();
    shared->Add("N", S.NewNumeric(i));
    page->Add("Box", S.NewIntArray({0, 0, i, i}));
    page->Add("Shared", shared);
    // Holds the dictionary before its page is released, which happens six times, for i = 0, 50 and
    // so on to 250. That gives 2006 items in the end.
    if (i % 50 == 0) kept->Add(shared);
    released.push_back(page);
    S.ReleaseTree(page);
  }
  // Has to come before IsRegistered, which walks the object list: the point is that objects were
  // freed before that walk began.
  EXPECT_GT(S.FreedCount(), 0u) << "no object freed before the structure was looked at";
  for (TPDFObject* page : {released.front(), released[150], released.back()}) EXPECT_FALSE(IsRegistered(page));
  ASSERT_EQ(kept->Count(), 2006);
  for (int i = 0; i < 6; ++i) {
    // Item 2000 + i was made in round i * 50, so the number inside shows that this very dictionary
    // survived with its value.
    EXPECT_EQ(kept->GetItem(2000 + i)->Output(), "<<\n/N " + std::to_string(i * 50) + "\n>>\n");
  }
}

// A stream that nothing holds takes its own dictionary along when purged. While the array still
// holds the stream, Purge leaves both of them.
TEST_F(StructureTest, StreamPurgeReleasesStreamAndDictionary) {
  TPDFStream* stream = S.NewStream("data", false);
  TPDFDictionary* dict = stream->Dictionary();
  TPDFArray* holder = S.NewArray({stream});
  const int32_t before = S.ObjectCount();
  stream->Purge();  // held by the array: nothing goes
  EXPECT_EQ(S.ObjectCount(), before);
  holder->Clear();
  stream->Purge();
  EXPECT_FALSE(IsRegistered(stream));
  EXPECT_FALSE(IsRegistered(dict));
}

// The stream was the only holder of its first dictionary, so swapping it out frees it. Callers
// that want to use the old dictionary after SetDict must have another object hold it first.
TEST_F(StructureTest, SetDictReleasesTheOldDictionary) {
  TPDFStream* stream = S.NewStream("data", false);
  TPDFDictionary* old = stream->Dictionary();
  TPDFDictionary* shared = S.NewDictionary();
  TPDFStream* second = S.NewStream("x", false);
  TPDFDictionary* kept = second->Dictionary();
  stream->SetDict(shared);
  EXPECT_EQ(stream->Dictionary(), shared);
  EXPECT_FALSE(IsRegistered(old));
  // A dictionary that another object holds survives the swap.
  TPDFArray* holder = S.NewArray({kept});
  second->SetDict(S.NewDictionary());
  EXPECT_TRUE(IsRegistered(kept));
  EXPECT_TRUE(holder->HasChild(kept));
}

// ------------------------------------------------------------- dictionaries

TEST_F(StructureTest, DictionaryAddAndSetEntry) {
  TPDFDictionary* dict = S.NewDictionary();
  // A dictionary refuses itself as a value, which would be the shortest possible cycle; the call
  // is ignored.
  dict->Add("Self", dict);
  EXPECT_EQ(dict->Count(), 0);

  TPDFNumeric* one = S.NewNumeric(1);
  TPDFNumeric* two = S.NewNumeric(2);
  dict->Add("A", one);
  dict->Add("B", S.NewNull());
  // Adding an existing key swaps the value and keeps the entry's place, so the count stays at 2
  // and "A" stays first.
  dict->Add("A", two);
  ASSERT_EQ(dict->Count(), 2);
  EXPECT_EQ(dict->GetEntry(0).Key->Name(), "A");
  EXPECT_EQ(dict->GetEntry(0).Value, two);
  EXPECT_TRUE(IsRegistered(one));  // replaced, not freed
  // An index out of range gives an entry whose key and value are both null, so callers can test it
  // without checking the count.
  EXPECT_EQ(dict->GetEntry(2).Key, nullptr);
  EXPECT_EQ(dict->GetEntry(-1).Value, nullptr);

  // Keys compare as exact bytes.
  dict->Add("a", S.NewNumeric(3));
  EXPECT_EQ(dict->Count(), 3);
  EXPECT_EQ(dict->FindIndexByKeyName("a"), 2);
  EXPECT_EQ(dict->FindIndexByKeyName("C"), -1);

  TPDFName* key = S.NewName("B");
  TPDFBoolean* flag = S.NewBoolean(true);
  // Unlike the text form of Add, SetEntry stores the given key object itself, also when an entry
  // with the same text exists.
  dict->SetEntry(key, flag);
  EXPECT_EQ(dict->GetEntry(1).Key, key);
  EXPECT_EQ(dict->GetEntry(1).Value, flag);
}

TEST_F(StructureTest, DictionaryLookups) {
  TPDFDictionary* target = S.NewDictionary();
  TPDFNumeric* length = S.NewNumeric(42.5);
  // Stands in for the document's object lookup. It leaves obj alone for numbers it does not know,
  // which is how a reference such as 9 0 R ends up unresolved.
  S.OnIndObjLookup = [&](TObject* sender, int32_t objNum, int32_t genNum, TPDFObject*& obj) {
    EXPECT_NE(dynamic_cast<TPDFIndRef*>(sender), nullptr);
    if (objNum == 5 && genNum == 0) obj = length;
    if (objNum == 6) obj = target;
  };
  TPDFDictionary* dict = S.NewDictionary();
  dict->Add("Type", S.NewName("Page"));
  dict->Add("Len", S.NewIndirectRef(5, 0));
  dict->Add("Dangling", S.NewIndirectRef(9, 0));
  dict->Add("Str", S.NewString("bytes"));
  dict->Add("Arr", S.NewIntArray({1, 2}));
  dict->Add("Big", S.NewNumeric(1e30));
  dict->Add("Small", S.NewNumeric(-1e30));
  dict->Add("Obj", S.NewIndirectRef(6, 0));

  EXPECT_EQ(dict->DictType(), "Page");
  EXPECT_EQ(dict->IntValue("Len", -1), 42);  // resolved, half to even
  EXPECT_EQ(dict->IntValue("Dangling", -1), -1);
  // A value of the wrong type is treated like a missing one and gives the default. Numbers out of
  // range are not: they are limited to the nearest 32-bit integer.
  EXPECT_EQ(dict->IntValue("Str", -1), -1);
  EXPECT_EQ(dict->IntValue("Missing", 7), 7);
  EXPECT_EQ(dict->IntValue("Big"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(dict->IntValue("Small"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(dict->StringValue("Type"), "Page");
  EXPECT_EQ(dict->StringValue("Str"), "bytes");
  // Names and strings give their own text, an array gives its written form, and the reference to a
  // number in the next check gives an empty text.
  EXPECT_EQ(dict->StringValue("Arr"), "[ 1 2 ]");
  EXPECT_EQ(dict->StringValue("Len"), "");
  // The second argument decides whether a reference is followed; with false the caller gets the
  // reference object itself.
  EXPECT_EQ(dict->FindValueByKeyName("Obj", true), target);
  EXPECT_NE(dynamic_cast<TPDFIndRef*>(dict->FindValueByKeyName("Obj", false)), nullptr);

  // A Type behind a reference is not followed.
  TPDFDictionary* indirectType = S.NewDictionary();
  indirectType->Add("Type", S.NewIndirectRef(6, 0));
  EXPECT_EQ(indirectType->DictType(), "");

  // S outlives this test body, so the handler, which captures local variables by reference, must
  // not stay behind. Without a handler a reference resolves to null.
  S.OnIndObjLookup = nullptr;
  EXPECT_EQ(S.NewIndirectRef(5, 0)->Obj(), nullptr);
}

TEST_F(StructureTest, DictionaryDeleteRenameAndClear) {
  TPDFDictionary* dict = S.NewDictionary();
  for (const char* key : {"A", "B", "C"}) dict->Add(key, S.NewNull());
  // Deleting closes the gap, so "C" moves from index 2 to 1. Indexes fetched before a deletion are
  // no longer valid.
  dict->DeleteEntryByKeyName("B");
  ASSERT_EQ(dict->Count(), 2);
  EXPECT_EQ(dict->GetEntry(1).Key->Name(), "C");
  dict->DeleteEntryByKeyName("Missing");
  EXPECT_EQ(dict->Count(), 2);

  // Renaming replaces the key object, so a key shared with another
  // dictionary keeps its text there.
  TPDFDictionary* catalog = S.NewDictionary();
  TPDFDictionary* other = S.NewDictionary();
  TPDFName* sharedKey = S.NewName("Acroform");
  TPDFObject* form = S.NewDictionary();
  // Puts one key object into two dictionaries; renaming that object itself would change both.
  catalog->SetEntry(sharedKey, form);
  other->SetEntry(sharedKey, S.NewNull());
  catalog->RenameKey("Acroform", "AcroForm");
  EXPECT_EQ(catalog->GetEntry(0).Key->Name(), "AcroForm");
  EXPECT_EQ(catalog->GetEntry(0).Value, form);
  EXPECT_EQ(other->GetEntry(0).Key->Name(), "Acroform");

  dict->Clear();
  EXPECT_EQ(dict->Count(), 0);
}

TEST_F(StructureTest, AssignAndAddDictWithinAndAcrossStructures) {
  TPDFDictionary* source = S.NewDictionary();
  TPDFNumeric* shared = S.NewNumeric(1);
  source->Add("A", shared);
  source->Add("B", S.NewName("X Y"));
  TPDFDictionary* target = S.NewDictionary();
  target->Add("B", S.NewNumeric(9));
  target->Add("C", S.NewNull());

  TPDFDictionary* merged = S.NewDictionary();
  merged->Assign(target);
  // AddDict adds only the keys that are missing: "B" keeps its 9 from target, and "A" goes to the
  // end. Assign, in contrast, replaces the whole content.
  merged->AddDict(source);
  EXPECT_EQ(merged->Output(), "<<\n/B 9\n/C null\n/A 1\n>>\n");
  EXPECT_EQ(merged->FindValueByKeyName("A"), shared);  // same objects, now held twice

  merged->Assign(source);
  EXPECT_EQ(merged->Output(), source->Output());

  // Across structures the entries travel as text and become local objects.
  TPDFStructure other;
  TPDFDictionary* copy = other.NewDictionary();
  copy->Add("Z", other.NewNull());
  copy->AddDict(source);
  EXPECT_EQ(copy->Output(), "<<\n/Z null\n/A 1\n/B /X#20Y\n>>\n");
  // A key or value still owned by the source structure would dangle once that structure is gone,
  // so both are checked for each entry.
  for (const TPDFEntry& entry : copy->Entries) {
    EXPECT_EQ(entry.Key->Owner(), &other);
    EXPECT_EQ(entry.Value->Owner(), &other);
  }
  TPDFDictionary* assigned = other.NewDictionary();
  assigned->Assign(source);
  EXPECT_EQ(assigned->Output(), source->Output());
  // A null source leaves the dictionary as it was; it does not empty it.
  assigned->Assign(nullptr);
  EXPECT_EQ(assigned->Count(), 2);
}

// ------------------------------------------------------------------- arrays

struct TArrayEditCase {
  const char* Name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the
  // array and the structure as arguments.
  void (*Edit)(TPDFArray&, TPDFStructure&);
  const char* Expected;
};

// Each Expected starts from "[ 0 1 2 ]". The target of Move counts after the item has been taken
// out: moving 0 to 2 leaves 1 2 and puts 0 behind them, giving "[ 1 2 0 ]". Calls with an index
// out of range change nothing. DeleteObj with true matches by written form, so an equal number
// will do; with false it needs the very object.
const TArrayEditCase kArrayEdits[] = {
    {"insert at count appends", [](TPDFArray& a, TPDFStructure& s) { a.Insert(a.Count(), s.NewNumeric(9)); },
     "[ 0 1 2 9 ]"},
    {"insert at front", [](TPDFArray& a, TPDFStructure& s) { a.Insert(0, s.NewNumeric(9)); }, "[ 9 0 1 2 ]"},
    {"insert past count does nothing", [](TPDFArray& a, TPDFStructure& s) { a.Insert(a.Count() + 1, s.NewNumeric(9)); },
     "[ 0 1 2 ]"},
    {"insert at -1 does nothing", [](TPDFArray& a, TPDFStructure& s) { a.Insert(-1, s.NewNumeric(9)); }, "[ 0 1 2 ]"},
    {"delete middle", [](TPDFArray& a, TPDFStructure&) { a.Delete(1); }, "[ 0 2 ]"},
    {"delete -1 does nothing", [](TPDFArray& a, TPDFStructure&) { a.Delete(-1); }, "[ 0 1 2 ]"},
    {"delete at count does nothing", [](TPDFArray& a, TPDFStructure&) { a.Delete(a.Count()); }, "[ 0 1 2 ]"},
    {"move forward", [](TPDFArray& a, TPDFStructure&) { a.Move(0, 2); }, "[ 1 2 0 ]"},
    {"move backward", [](TPDFArray& a, TPDFStructure&) { a.Move(2, 0); }, "[ 2 0 1 ]"},
    {"move out of range", [](TPDFArray& a, TPDFStructure&) { a.Move(0, 3); }, "[ 0 1 2 ]"},
    {"replace", [](TPDFArray& a, TPDFStructure& s) { a.Replace(1, s.NewName("X")); }, "[ 0 /X 2 ]"},
    {"replace out of range", [](TPDFArray& a, TPDFStructure& s) { a.ReplaceNoKill(3, s.NewName("X")); }, "[ 0 1 2 ]"},
    {"delete by output", [](TPDFArray& a, TPDFStructure& s) { a.DeleteObj(s.NewNumeric(1), true); }, "[ 0 2 ]"},
    {"delete by identity needs the object", [](TPDFArray& a, TPDFStructure& s) { a.DeleteObj(s.NewNumeric(1), false); },
     "[ 0 1 2 ]"},
    {"delete nil does nothing", [](TPDFArray& a, TPDFStructure&) { a.DeleteObj(nullptr, true); }, "[ 0 1 2 ]"},
    {"delete the item itself", [](TPDFArray& a, TPDFStructure&) { a.DeleteObj(a.GetItem(2)); }, "[ 0 1 ]"},
    {"clear", [](TPDFArray& a, TPDFStructure&) { a.Clear(); }, "[ ]"},
};

TEST_F(StructureTest, ArrayEdits) {
  for (const TArrayEditCase& c : kArrayEdits) {
    // Each row gets a new array, so the edits do not build on one another and rows can be added or
    // moved freely.
    TPDFArray* array = S.NewIntArray({0, 1, 2});
    c.Edit(*array, S);
    EXPECT_EQ(array->Output(), c.Expected) << c.Name;
  }
}

TEST_F(StructureTest, ArrayReserveAndQueries) {
  TPDFArray* array = S.NewArray();
  // An empty array counts as all numeric, so callers that need numbers must check the count as
  // well.
  EXPECT_TRUE(array->AllItemsNumeric());
  array->ReserveItems(10);
  EXPECT_GE(array->Reserved(), 10);
  for (int i = 0; i < 10; ++i) array->Add(S.NewNumeric(i));
  EXPECT_TRUE(array->AllItemsNumeric());
  array->Delete(0);
  EXPECT_GE(array->Reserved(), 1);  // the emptied slot stays as reserve
  array->Add(S.NewIndirectRef(3, 0));
  EXPECT_FALSE(array->AllItemsNumeric());
  EXPECT_TRUE(array->HasMatchingChild("3 0 R"));
  EXPECT_FALSE(array->HasMatchingChild("4 0 R"));
  // After the deletion the numbers 1 to 9 fill indexes 0 to 8, and the reference follows at 9. The
  // match goes by written form: a new reference with the same numbers is found, and a new 5 is
  // found at index 4.
  EXPECT_EQ(array->ItemIndexMatch(S.NewIndirectRef(3, 0)), 9);
  EXPECT_EQ(array->ItemIndexMatch(S.NewNumeric(5)), 4);
  EXPECT_EQ(array->ItemIndexMatch(nullptr), -1);
  EXPECT_EQ(array->GetItem(10), nullptr);
  array->Clear();
  EXPECT_EQ(array->Count(), 0);
  // Clear gives up the reserve too, whereas Delete keeps the emptied slot for later use.
  EXPECT_EQ(array->Reserved(), 0);
}

// ------------------------------------------------------------------ numbers

TEST_F(StructureTest, AsIntegerRoundsHalfToEvenAndSaturates) {
  const struct {
    double Value;
    int32_t Expected;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {2.4999, 2},
      {1e30, std::numeric_limits<int32_t>::max()},
      {-1e30, std::numeric_limits<int32_t>::min()},
      {2147483647.4, std::numeric_limits<int32_t>::max()},
      {-2147483648.0, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {std::nan(""), 0},
  };
  // Values beyond the 32-bit range, infinity included, end at its limits, and NaN becomes 0, so a
  // broken number in a document cannot cause an undefined conversion.
  for (const auto& c : cases) EXPECT_EQ(S.NewNumeric(c.Value)->AsInteger(), c.Expected) << c.Value;
  // TruncToInt32Saturated cuts towards zero where AsInteger rounds: -2.9 becomes -2, not -3. Both
  // stop at the 32-bit limits.
  EXPECT_EQ(TruncToInt32Saturated(-2.9), -2);
  EXPECT_EQ(TruncToInt32Saturated(3e9), std::numeric_limits<int32_t>::max());
}

// -------------------------------------------------------------- references

TEST_F(StructureTest, ReferenceRenumbering) {
  TPDFIndRef* a = S.NewIndirectRef(5, 0);
  TPDFIndRef* b = S.NewIndirectRef(7, 3);
  TPDFIndRef* c = S.NewIndirectRef(8, 0);
  TPDFIndRef* copy = S.NewIndirectRef(0, 0);
  copy->CopyRef(b);
  // A null source is ignored, so the numbers copied from b stay.
  copy->CopyRef(nullptr);
  EXPECT_EQ(copy->Output(), "7 3 R");

  // Shifts all references of the structure, although none of these is held by an array or a
  // dictionary.
  S.ShiftIndRef(10, false);
  EXPECT_EQ(a->Output(), "15 0 R");
  EXPECT_EQ(b->Output(), "17 3 R");
  // With true the generation is set to 0 as well, so "17 3 R" becomes "7 0 R" and not "7 3 R".
  S.ShiftIndRef(-10, true);
  EXPECT_EQ(b->Output(), "7 0 R");

  TTarnwickStringList added;
  added.Add("5 0 R");
  added.Add("7 0 R");
  // A reference found in the list gets the start number plus its index there: "5 0 R" is at 0 and
  // becomes 100, "7 0 R" is at 1 and becomes 101. One that is not listed is set to 0, so the list
  // has to name all references that should survive.
  S.ReplaceIndRef(added, 100);
  EXPECT_EQ(a->Output(), "100 0 R");
  EXPECT_EQ(b->Output(), "101 0 R");
  EXPECT_EQ(c->Output(), "0 0 R");  // not in the list

  // Renumbering never overflows.
  TPDFIndRef* top = S.NewIndirectRef(std::numeric_limits<int32_t>::max() - 1, 0);
  // The number would pass the 32-bit limit by 9; it stops at the limit instead of wrapping to a
  // negative value.
  S.ShiftIndRef(10, false);
  EXPECT_EQ(top->ObjNum, std::numeric_limits<int32_t>::max());
}

TEST_F(StructureTest, ObjectShiftIndRefWalksTheTree) {
  TPDFDictionary* dict = S.NewDictionary();
  TPDFIndRef* inDict = S.NewIndirectRef(1, 0);
  TPDFIndRef* inArray = S.NewIndirectRef(2, 0);
  TPDFIndRef* outside = S.NewIndirectRef(3, 0);
  dict->Add("R", inDict);
  dict->Add("A", S.NewArray({inArray, S.NewNumeric(4)}));
  TPDFStream* stream = S.NewStreamWithDict("", dict);
  // Starts at the stream and goes through its dictionary into the nested array. Unlike the
  // structure's own ShiftIndRef, it changes only what the tree holds, so the third reference keeps
  // its number.
  stream->ShiftIndRef(10);
  EXPECT_EQ(inDict->ObjNum, 11);
  EXPECT_EQ(inArray->ObjNum, 12);
  EXPECT_EQ(outside->ObjNum, 3);
}

TEST_F(StructureTest, CyclesEndInsteadOfRecursingForever) {
  TPDFArray* array = S.NewArray();
  TPDFDictionary* dict = S.NewDictionary();
  array->Add(S.NewIndirectRef(1, 0));
  array->Add(dict);
  dict->Add("Loop", array);
  dict->Add("Ok", S.NewNumeric(1));
  // The entry that closes the cycle is written as the failure comment.
  const std::string text = dict->Output();
  EXPECT_NE(text.find("% bug \n"), std::string::npos);
  // Only the entry that closes the cycle is lost; the entries after it and the closing marks are
  // still written.
  EXPECT_NE(text.find("/Ok 1\n>>\n"), std::string::npos);
  dict->ShiftIndRef(1);  // terminates

  TPDFArray* self = S.NewArray();
  // An array accepts itself as an item, unlike a dictionary, so the guard has to work while
  // writing.
  self->Add(self);
  EXPECT_EQ(self->Output(), "null");
  std::string appended = "kept ";
  // OutputTo appends to the text it is given, so the failure may replace only what the array
  // itself wrote and must keep "kept ".
  self->OutputTo(appended);
  EXPECT_EQ(appended, "kept null");
}

// ------------------------------------------------------------------ streams

TEST_F(StructureTest, StreamDataKeepsLengthAndFilter) {
  TPDFStream* stream = S.NewStream("", false);
  TPDFDictionary* dict = stream->Dictionary();
  dict->Add("Filter", S.NewName("ASCIIHexDecode"));
  dict->Add("DecodeParms", S.NewDictionary());

  // Uncompressed data must not keep a filter entry, or a reader would try to decode it. SetTo
  // therefore drops Filter and updates Length, but leaves DecodeParms to the caller.
  stream->SetTo("hello", false);
  EXPECT_EQ(stream->Stream(), "hello");
  EXPECT_EQ(dict->FindIndexByKeyName("Filter"), -1);
  EXPECT_EQ(dict->IntValue("Length"), 5);
  EXPECT_GE(dict->FindIndexByKeyName("DecodeParms"), 0);

  const std::string text(5000, 'a');
  stream->SetTo(text, true);
  // Length counts the stored, compressed bytes, not the 5000 of the original text.
  EXPECT_EQ(dict->IntValue("Length"), static_cast<int32_t>(stream->Stream().size()));
  // Filter was removed by the earlier SetTo, so it is added anew and comes after Length and
  // DecodeParms.
  EXPECT_EQ(dict->GetEntry(dict->Count() - 1).Key->Name(), "Filter");
  EXPECT_EQ(dict->StringValue("Filter"), "FlateDecode");
  EXPECT_EQ(FlateDecompressString(stream->Stream()), text);

  // A Length that is a reference gives way to a number.
  dict->Add("Length", S.NewIndirectRef(9, 0));
  stream->SetStream("abc");
  // Length is now a number of the dictionary's own, so a change of data does not depend on the
  // object the reference pointed to.
  EXPECT_EQ(dict->IntValue("Length"), 3);

  stream->SetToTextString(u"\u00E9t\u00E9", false);
  // Text whose characters fit in one byte is stored that way; the Chinese character below does
  // not, so it is written as UTF-16 with the high byte first, behind the mark FE FF.
  EXPECT_EQ(stream->Stream(), "\xE9t\xE9");
  stream->SetToTextString(u"\u4E2D", false);
  EXPECT_EQ(stream->Stream(), std::string("\xFE\xFF\x4E\x2D", 4));

  TPDFStream* text16 = S.NewTextStream(u"ab", false);
  EXPECT_EQ(text16->Stream(), "ab");
  TPDFStream* bytes = S.NewStream(TTWKByteArray{1, 0, 2}, false);
  // The explicit length keeps the zero byte in the middle, which the stream must store like any
  // other.
  EXPECT_EQ(bytes->Stream(), std::string("\1\0\2", 3));
}

TEST_F(StructureTest, ReadFromStream) {
  TPDFStream* stream = S.NewStream("", false);
  TPDFDictionary* dict = stream->Dictionary();
  dict->Add("Filter", S.NewName("DCTDecode"));

  folio::TMemoryStream empty;
  // An empty source skips the compression that was asked for: Filter stays as it was, and only
  // Length is set, to 0.
  stream->ReadFromStream(empty, true);
  EXPECT_EQ(dict->StringValue("Filter"), "DCTDecode");  // left alone
  EXPECT_EQ(dict->IntValue("Length", -1), 0);

  folio::TMemoryStream source(std::string("raw bytes"));
  source.Seek(0, folio::TSeekOrigin::soEnd);  // read from the start anyway
  stream->ReadFromStream(source, false);
  EXPECT_EQ(stream->Stream(), "raw bytes");
  EXPECT_EQ(dict->FindIndexByKeyName("Filter"), -1);
  EXPECT_EQ(dict->IntValue("Length"), 9);

  // The source has already been read to its end by the call before, so this works only because
  // each call starts again from the beginning.
  stream->ReadFromStream(source, true);
  EXPECT_EQ(dict->StringValue("Filter"), "FlateDecode");
  EXPECT_EQ(FlateDecompressString(stream->Stream()), "raw bytes");
  EXPECT_EQ(dict->IntValue("Length"), static_cast<int32_t>(stream->Stream().size()));
}

TEST_F(StructureTest, StringTextForms) {
  TPDFString* text = S.NewTextString(u"caf\u00E9");
  EXPECT_EQ(text->AsString(), "caf\xE9");
  EXPECT_EQ(text->AsTextString(), u"caf\u00E9");
  // Hex mode is set first to show that SetToTextString puts the string back into literal mode; a
  // caller that wants hex has to set the mode after the text.
  text->StringMode = TPDFStringMode::smHex;
  text->SetToTextString(u"\u4E2D");
  EXPECT_EQ(text->StringMode, TPDFStringMode::smLiteral);
  EXPECT_EQ(text->AsTextString(), u"\u4E2D");
}

// --------------------------------------------------------------- rectangles

TEST_F(StructureTest, RectangleView) {
  // The corners are given in reverse order, right and top first. The view sorts them when reading:
  // left is the smaller of 612 and 0, bottom the smaller of 792 and 0.
  TPDFArray* array = S.NewIntArray({612, 792, 0, 0});
  TPDFRectangle rect(array);
  ASSERT_TRUE(rect.IsRectangle());
  EXPECT_EQ(rect.Left(), 0);
  EXPECT_EQ(rect.Bottom(), 0);
  EXPECT_EQ(rect.Right(), 612);
  EXPECT_EQ(rect.Top(), 792);
  EXPECT_EQ(rect.Width(), 612);
  EXPECT_EQ(rect.Height(), 792);
  // Reading through the view must not reorder the array itself.
  EXPECT_EQ(array->Output(), "[ 612 792 0 0 ]");
  const struct {
    TPDFDimension Dimension;
    double Expected;
  } dims[] = {{TPDFDimension::pdLeft, 0},     {TPDFDimension::pdTop, 792},   {TPDFDimension::pdWidth, 612},
              {TPDFDimension::pdHeight, 792}, {TPDFDimension::pdRight, 612}, {TPDFDimension::pdBottom, 0}};
  for (const auto& d : dims) EXPECT_EQ(rect.GetDimension(d.Dimension), d.Expected);
  // Writing goes into the number objects of the array.
  rect.SetRight(600);
  rect.SetBottom(10);
  // Each side is written to the slot that holds it: right is the first number here and bottom the
  // last. A fixed order of left, bottom, right, top would overwrite the wrong ones.
  EXPECT_EQ(array->Output(), "[ 600 792 0 10 ]");

  // A rectangle needs four items, all numbers. A short array, one with a name in it and a null
  // array can all be wrapped and asked, and answer false.
  EXPECT_FALSE(TPDFRectangle(S.NewIntArray({0, 0, 612})).IsRectangle());
  EXPECT_FALSE(
      TPDFRectangle(S.NewArray({S.NewNumeric(0), S.NewNumeric(0), S.NewNumeric(1), S.NewName("A")})).IsRectangle());
  EXPECT_FALSE(TPDFRectangle(nullptr).IsRectangle());
}

// Every edit of an object moves the structure's change stamp; reading and
// making objects leave it, as does setting a number to the value it holds.
TEST_F(StructureTest, EveryEditMovesTheChangeStamp) {
  TPDFDictionary* dict = dynamic_cast<TPDFDictionary*>(
      S.Decode("<< /Name /A /Bool true /Num 1 /Str (s) /Ref 4 0 R /Arr [ 1 2 3 ] /Sub << /K 1 >> >>"));
  ASSERT_NE(dict, nullptr);
  TPDFStream* stream = S.NewStream("data", false);
  // Looks the value up again on each call, because some edits replace it; a pointer kept from the
  // start could miss the object now in place.
  const auto value = [&](std::string_view Key) { return dict->FindValueByKeyName(Key); };
  const auto array = [&] { return static_cast<TPDFArray*>(value("Arr")); };
  struct TEdit {
    const char* Name;
    std::function<void()> Edit;
  };
  // The edits run in this order on the same objects and depend on it: "Bool" is changed before its
  // entry is deleted, "Str" is used before its key is renamed, and the array is cleared only after
  // the edits that need items. A new row must leave the keys used below it in place.
  const TEdit edits[] = {
      {"name", [&] { static_cast<TPDFName*>(value("Name"))->SetTo("B"); }},
      {"boolean", [&] { static_cast<TPDFBoolean*>(value("Bool"))->SetTo(false); }},
      {"number", [&] { static_cast<TPDFNumeric*>(value("Num"))->SetTo(2); }},
      {"digits", [&] { static_cast<TPDFNumeric*>(value("Num"))->KeepDigits("123456789012345678901"); }},
      {"string", [&] { static_cast<TPDFString*>(value("Str"))->SetTo("t"); }},
      {"text string", [&] { static_cast<TPDFString*>(value("Str"))->SetToTextString(u"\u00e9"); }},
      {"reference", [&] { static_cast<TPDFIndRef*>(value("Ref"))->CopyRef(S.NewIndirectRef(5, 0)); }},
      {"shifted references", [&] { dict->ShiftIndRef(10); }},
      {"structure's references", [&] { S.ShiftIndRef(1, true); }},
      {"array add", [&] { array()->Add(S.NewNull()); }},
      {"array insert", [&] { array()->Insert(0, S.NewNull()); }},
      {"array delete", [&] { array()->Delete(0); }},
      {"array delete object", [&] { array()->DeleteObj(array()->GetItem(0)); }},
      {"array move", [&] { array()->Move(0, 1); }},
      {"array replace", [&] { array()->Replace(0, S.NewNull()); }},
      {"array clear", [&] { array()->Clear(); }},
      {"entry added", [&] { dict->Add("New", S.NewNull()); }},
      {"entry replaced", [&] { dict->Add("Num", S.NewNumeric(7)); }},
      {"entry value", [&] { dict->SetValueAt(0, S.NewNull()); }},
      {"entry deleted", [&] { dict->DeleteEntryByKeyName("Bool"); }},
      {"key renamed", [&] { dict->RenameKey("Str", "Text"); }},
      {"dictionary added", [&] { static_cast<TPDFDictionary*>(value("Sub"))->AddDict(dict); }},
      {"dictionary assigned", [&] { static_cast<TPDFDictionary*>(value("Sub"))->Assign(dict); }},
      {"dictionary cleared", [&] { static_cast<TPDFDictionary*>(value("Sub"))->Clear(); }},
      {"stream data", [&] { stream->SetStream("other"); }},
      {"stream set", [&] { stream->SetTo("more", true); }},
      {"stream dictionary", [&] { stream->SetDict(S.NewDictionary()); }},
      {"stream read",
       [&] {
         folio::TMemoryStream source;
         source.WriteString("read");
         // Writing has left the source at its end; ReadFromStream goes back to the start by
         // itself.
         stream->ReadFromStream(source, false);
       }},
      {"precision", [&] { S.SetPDFPrecNum(2); }},
  };
  for (const TEdit& edit : edits) {
    const uint64_t before = S.ChangeStamp();
    edit.Edit();
    // Compares with the stamp taken just before this edit, so one edit that fails to move it
    // cannot hide behind the others.
    EXPECT_NE(S.ChangeStamp(), before) << edit.Name;
  }
  // Reading, writing and making objects change nothing.
  const uint64_t stamp = S.ChangeStamp();
  TPDFDictionary* parsed = dynamic_cast<TPDFDictionary*>(S.Decode("<< /A [ 1 2 ] /B << /C (d) >> >>"));
  ASSERT_NE(parsed, nullptr);
  EXPECT_FALSE(dict->Output().empty());
  // "read" comes from the stream row of the table, the last one to change the data.
  EXPECT_EQ(stream->GetDecodedStream(), "read");
  S.NewArray({S.NewNull()});
  S.NewIntArray({1, 2});
  S.NewStream("made", true);
  // Setting a new number to the value it already has counts neither as making nor as changing.
  S.NewNumeric(3)->SetTo(3);
  EXPECT_EQ(S.ChangeStamp(), stamp);
  // A number set to what it holds is no change; another value is.
  auto* number = static_cast<TPDFNumeric*>(static_cast<TPDFArray*>(parsed->FindValueByKeyName("A"))->GetItem(0));
  number->SetTo(1);
  EXPECT_EQ(S.ChangeStamp(), stamp);
  number->SetTo(-1);
  EXPECT_NE(S.ChangeStamp(), stamp);
  // Another structure, even a new one, never shows an old stamp again.
  TPDFStructure other;
  // A stamp kept from one structure must never match another one, so stamps grow across structures
  // and do not start again for each.
  EXPECT_GT(other.ChangeStamp(), S.ChangeStamp());
}

}  // namespace
}  // namespace folio::pdf
