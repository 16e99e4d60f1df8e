#pragma once
// Name trees (sorted maps from byte-string keys to objects: named
// destinations, document scripts, attached files) and number trees (sorted
// maps from integers to objects: page labels), worked on directly in the
// document's objects; nothing is cached between calls.
//
// Keys compare byte by byte as unsigned values, a prefix sorting first.
// Damaged files may hold cycles of Kids: every walk enters each node once and
// stops below kMaxNameTreeDepth levels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Structure.h"

namespace folio::pdf {

constexpr int kMaxNameTreeDepth = 64;

// Whether A sorts before B as byte strings.
bool NameTreeKeyLess(std::string_view A, std::string_view B);

// An accessor over one name tree, made for one operation. It owns none of
// the objects it touches; the structure makes the strings it inserts.
class TPDFNameTree : public TObject {
public:
  // A root without any entry first receives an empty Names array.
  TPDFNameTree(TPDFStructure* Parent, TPDFDictionary* Root);

  // Inserts the key and its value (a reference, or a direct object as some
  // writers store) in order, widening the Limits on its way; an existing key
  // is not looked for (HasKey first where that matters).
  void AddKey(std::string_view Name, TPDFObject* Value);
  // Whether a key's text equals Name, whatever its value (a key that is no
  // string has empty text).
  bool HasKey(std::string_view Name) const;
  // The value of the last pair under Name whose value is a reference; nil
  // when there is none.
  TPDFIndRef* FindKey(std::string_view Name) const;
  // Removes that pair (Limits stay as they are); false when FindKey finds
  // nothing.
  bool DeleteKey(std::string_view Name);
  // The value of the pair DeleteKeyWithAnyValue removes; nil when Name is
  // no key.
  TPDFObject* FindValue(std::string_view Name) const;
  // Removes the pair DeleteKey would, or, when no value under Name is a
  // reference, the last pair under Name whatever its value; false when Name
  // is no key.
  bool DeleteKeyWithAnyValue(std::string_view Name);
  // The string keys over all leaves, in tree order.
  int32_t KeyCount() const;
  // The Index-th string key (1-based); empty out of range.
  std::string KeyName(int32_t Index) const;

  bool SingleNode() const { return FSingleNode; }
  int32_t LeafCount() const { return static_cast<int32_t>(FLeaves.size()); }

private:
  struct TLeaf {
    TPDFDictionary* Dict = nullptr;
    TPDFArray* Names = nullptr;
    // The kids from below the root down to the leaf's parent.
    std::vector<TPDFDictionary*> Path;
  };
  struct TPosition {
    int32_t Leaf = -1;
    int32_t Index = -1;  // of the key in the leaf's Names
  };

  void CollectLeaves(TPDFDictionary* Node, std::vector<TPDFDictionary*>& Path,
                     std::vector<const TPDFDictionary*>& Visited);
  // The last pair under Name whose value is a reference; with AnyValue,
  // failing that, the last pair under Name.
  TPosition FindPosition(std::string_view Name, bool AnyValue = false) const;
  // Removes the key and value at Position (Limits stay); false for none.
  bool DeletePair(const TPosition& Position);
  void SetLimit(TPDFDictionary& Node, int32_t Item, std::string_view Name);
  void WidenPathLimits(const TLeaf& Leaf, std::string_view Name);

  TPDFDictionary* FRoot;
  TPDFStructure* FStructure;
  bool FSingleNode;
  std::vector<TLeaf> FLeaves;
};

// Read-only lookup that descends by the Limits of the kids: the stored value
// (a reference not followed) of the last pair under Name, nil when absent or
// when a node holds both or neither of Kids and Names.
TPDFObject* FindInNameTree(TPDFObject* Node, std::string_view Name);

// One pair of a number tree; Obj as stored (possibly a reference).
struct TPDFNumTreeItem {
  int32_t Num = 0;
  TPDFObject* Obj = nullptr;
};
using TPDFNumTreeList = std::vector<TPDFNumTreeItem>;

// Sets or inserts Key in the node's own Nums, keeping the pairs in order of
// their keys; Kids are never touched.
void SetNumberTreeEntry(TPDFStructure& Structure, TPDFDictionary& Node, int32_t Key, TPDFObject* Value);
// Appends every pair of the tree to List, in tree order.
void CollectNumberTree(TPDFObject* Node, TPDFNumTreeList& List);

}  // namespace folio::pdf
