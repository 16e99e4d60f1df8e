#include "pdf/direct/ObjectCopy.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/ObjectWalk.h"

namespace folio::pdf {

namespace {

int32_t ClampedNumber(int64_t Number) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(Number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Whether the walk from the trailer of Copy's reader (its Root, Info and
// Encrypt, older trailers' where the newest lacks them, and whatever else
// it refers to) through the objects Copy.Source gives, each reference
// followed once, reaches a number of Lost. A copy that renumbers has
// renumbered in place the objects a document changed: the walk reads the
// file's own objects then, which refer to the same (a merge changes a
// file's pages only by what they inherit, which their parents refer to).
bool ReachesAny(const TSmartObjectCopy& Copy, const TPagedFlagSet& Lost) {
  TSmartPDFReader& reader = *Copy.Reader;
  TPagedFlagSet seen;
  std::vector<int32_t> pending;
  const auto follow = [&](TPDFObject* Obj) {
    if (!Obj) return;
    WalkDirect(Obj, [&](TPDFObject* Item) {
      // Numbers past any a copy writes hold nothing to reach.
      if (Item->SpyType == 'I') {
        const int32_t number = static_cast<TPDFIndRef*>(Item)->ObjNum;
        if (number > 0 && number <= TSmartPDFReader::kMaxObjectNumber + 1 &&
            seen.Insert(static_cast<uint32_t>(number))) {
          pending.push_back(number);
        }
      }
      return true;
    });
  };
  follow(reader.TrailerDict());
  for (const std::string_view key : {"Root", "Info", "Encrypt"}) follow(reader.FindDictRef(key));
  auto scratch = std::make_unique<TPDFStructure>();
  int32_t parsed = 0;
  while (!pending.empty()) {
    const int32_t number = pending.back();
    pending.pop_back();
    if (Lost.Contains(static_cast<uint32_t>(number))) return true;
    follow(Copy.Renumbering.IsIdentity() ? Copy.Source(number, *scratch) : reader.GetObject(number, scratch.get()));
    if (++parsed > kScratchObjectLimit) {
      scratch = std::make_unique<TPDFStructure>();
      parsed = 0;
    }
  }
  return false;
}

}  // namespace

TObjectRenumbering TObjectRenumbering::Compact(int64_t Offset, const std::vector<int32_t>& Numbers,
                                               TPagedFlagSet& Taken, const std::function<bool(int32_t)>& Named) {
  TObjectRenumbering numbering(Offset);
  numbering.FMoved.reserve(Numbers.size());
  int32_t next = 1;
  for (const int32_t number : Numbers) {
    while (next <= kMaxObjectNumber && (Taken.Contains(static_cast<uint32_t>(next)) || (Named && Named(next)))) ++next;
    if (next > kMaxObjectNumber) break;
    Taken.Insert(static_cast<uint32_t>(next));
    numbering.FMoved.emplace_back(number, next);
  }
  return numbering;
}

int32_t TObjectRenumbering::Of(int32_t Number) const {
  if (Number > 0 && !FMoved.empty()) {
    const auto moved = std::lower_bound(FMoved.begin(), FMoved.end(), std::pair(Number, 0));
    if (moved != FMoved.end() && moved->first == Number) return moved->second;
  }
  return ClampedNumber(Number + FOffset);
}

int32_t TObjectRenumbering::Lowered(int32_t EarlierNumber) const { return ClampedNumber(EarlierNumber - FOffset); }

void TObjectRenumbering::Apply(TPDFObject* Obj) const {
  if (IsIdentity() || !Obj) return;
  WalkDirect(Obj, [&](TPDFObject* Item) {
    if (Item->SpyType == 'I') {
      auto* ref = static_cast<TPDFIndRef*>(Item);
      ref->ObjNum = Of(ref->ObjNum);
      if (ref->Owner()) ref->Owner()->NoteChange();
    }
    return true;
  });
}

TPDFObject* NamedAsCopied(TSmartPDFReader& Reader, TPDFObject* Obj, TPDFStructure& Scratch) {
  if (!Obj) return Obj;
  // Whether some reference takes another generation; with Apply, it does.
  const auto rename = [&Reader](TPDFObject* Target, bool Apply) {
    bool changed = false;
    WalkDirect(Target, [&](TPDFObject* Item) {
      if (Item->SpyType == 'I') {
        auto* ref = static_cast<TPDFIndRef*>(Item);
        const int32_t generation = Reader.CopiedGenNum(ref->ObjNum, ref->GenNum);
        if (generation != ref->GenNum) {
          changed = true;
          if (Apply) {
            ref->GenNum = generation;
            if (ref->Owner()) ref->Owner()->NoteChange();
          }
        }
      }
      // A look that found one looks no further.
      return Apply || !changed;
    });
    return changed;
  };
  if (Obj->Owner() == &Scratch) {
    rename(Obj, true);
    return Obj;
  }
  if (!rename(Obj, false)) return Obj;
  TPDFObject* copy = CopyObjectInto(Scratch, *Obj);
  rename(copy, true);
  return copy;
}

void EndSmartCopy(TSmartPDFWriter& Writer, TSmartPDFReader& Reader) {
  TPDFStructure scratch;
  auto* trailer = dynamic_cast<TPDFDictionary*>(NamedAsCopied(Reader, Reader.TrailerDict(), scratch));
  if (trailer) Writer.AddTrailer(*trailer, 0, true);
}

void WriteSmartObject(TSmartPDFWriter& Writer, int32_t ObjNum, int32_t GenNum, TPDFObject* Obj) {
  if (!Obj) return;
  if (Obj->SpyType == 'S') {
    auto* stream = static_cast<TPDFStream*>(Obj);
    TPDFDictionary* dict = stream->Dictionary();
    TPDFStructure* owner = dict->Owner();
    // A Length repaired while reading, or one held elsewhere, is written as it is now.
    dict->SetEntry(owner->NewCommonName("Length"), owner->NewNumeric(static_cast<double>(stream->Data().size())));
    std::string head;
    if (stream->OutputHeadTo(head)) {
      Writer.AddObject(ObjNum, GenNum, {head, stream->Data(), TPDFStream::kTail});
    } else {
      Writer.AddObject(ObjNum, GenNum, head);
    }
    return;
  }
  Writer.AddObject(ObjNum, GenNum, Obj->Output());
}

bool NamesCatalog(TPDFDictionary* Trailer, const std::function<TPDFObject*(int32_t ObjNum)>& Lookup) {
  const TPDFIndRef* root = Trailer ? AsRef(Trailer->FindValueByKeyName("Root")) : nullptr;
  return root && dynamic_cast<TPDFDictionary*>(Lookup(root->ObjNum)) != nullptr;
}

bool CopySmartObjects(TSmartPDFWriter& Writer, const std::vector<int32_t>& Numbers, const TSmartObjectCopy& Copy) {
  auto scratch = std::make_unique<TPDFStructure>();
  int32_t parsed = 0;
  int64_t heldBytes = 0;
  // The objects the file holds that cannot be read: lost to the copy only
  // where its trailer reaches them.
  TPagedFlagSet lost;
  bool anyLost = false;
  for (const int32_t n : Numbers) {
    if (Copy.Progress && Copy.Count > 0) {
      Copy.Progress(static_cast<int32_t>(static_cast<int64_t>(n) * 100 / Copy.Count));
    }
    const int32_t generation = Copy.GenNum ? Copy.GenNum(n) : 0;
    TPDFObject* obj = Copy.Source(n, *scratch);
    if (!obj && n > 0 && !MayLeaveOut(Copy.Reader, n)) {
      lost.Insert(static_cast<uint32_t>(n));
      anyLost = true;
    }
    if (obj && Copy.Reader) obj = NamedAsCopied(*Copy.Reader, obj, *scratch);
    if (obj && Copy.Transform) Copy.Transform(obj, n, generation);
    WriteSmartObject(Writer, Copy.Renumbering.Of(n), generation, obj);
    if (obj) {
      ++parsed;
      if (obj->SpyType == 'S') heldBytes += static_cast<int64_t>(static_cast<TPDFStream*>(obj)->Data().size());
    }
    // Large streams renew it sooner, so that their data do not pile up.
    if (parsed > kScratchObjectLimit || heldBytes > kScratchByteLimit) {
      scratch = std::make_unique<TPDFStructure>();
      parsed = 0;
      heldBytes = 0;
    }
  }
  return !anyLost || !ReachesAny(Copy, lost);
}

}  // namespace folio::pdf
