// CFDictionary: an immutable map whose key callbacks decide equality and hashing.
#include <CoreFoundation/CFDictionary.h>

#include <vector>

#include "cf_collection_description.h"
#include "cf_object.h"

namespace {

// These adapt CFRetain and CFRelease to the callback signature with an allocator. Both abort on
// NULL, so a dictionary using the kCFType callbacks cannot hold a NULL key or value.
const void *retainValue(CFAllocatorRef, const void *value) { return CFRetain(value); }
void releaseValue(CFAllocatorRef, const void *value) { CFRelease(value); }

// Entries are filled in by CFDictionaryCreate through add() and then only read. Each key occurs
// once, which equals() depends on.
class Dictionary : public cf::Object {
 public:
  // The callback structs are copied, so the caller's need not outlive the call. A null struct
  // becomes all-null callbacks: nothing is retained or released, and keys and values compare and
  // hash by pointer.
  Dictionary(const CFDictionaryKeyCallBacks *keyCallBacks, const CFDictionaryValueCallBacks *valueCallBacks)
      : Object(cf::kDictionaryTypeId),
        keyCallBacks_(keyCallBacks ? *keyCallBacks : CFDictionaryKeyCallBacks{}),
        valueCallBacks_(valueCallBacks ? *valueCallBacks : CFDictionaryValueCallBacks{}) {}

  // Gives back what add() retained, once per stored entry; a duplicate that add() turned away was
  // never retained.
  ~Dictionary() override {
    for (const Entry &entry : entries_) {
      if (keyCallBacks_.release) keyCallBacks_.release(kCFAllocatorDefault, entry.key);
      if (valueCallBacks_.release) valueCallBacks_.release(kCFAllocatorDefault, entry.value);
    }
  }

  // A key already present keeps its first value, as adding to a dictionary does.
  void add(const void *key, const void *value) {
    // Checked before retaining, so a rejected pair leaves no reference behind. Adding (k, 1) and
    // then (k, 2) leaves one entry with value 1.
    if (find(key) != nullptr) return;
    // The retain callback's return value is what gets stored, since a callback may hand back a
    // different pointer from the one it was given.
    const void *storedKey = keyCallBacks_.retain ? keyCallBacks_.retain(kCFAllocatorDefault, key) : key;
    const void *storedValue = valueCallBacks_.retain ? valueCallBacks_.retain(kCFAllocatorDefault, value) : value;
    entries_.push_back({hashKey(key), storedKey, storedValue});
  }

  CFIndex count() const { return static_cast<CFIndex>(entries_.size()); }

  // Extended data holds a handful of entries: a scan over stored hashes is the fitting lookup.
  const void *const *find(const void *key) const {
    // Comparing hashes first spares the equal callback for most mismatches. It also means keys
    // that compare equal must hash alike, or the lookup misses them.
    const CFHashCode hash = hashKey(key);
    for (const Entry &entry : entries_)
      if (entry.hash == hash && keysEqual(entry.key, key)) return &entry.value;
    // The result points at the value's slot rather than being the value, so a stored null value
    // still differs from an absent key.
    return nullptr;
  }

  std::string description() const override {
    std::string text = "{\n";
    for (const Entry &entry : entries_)
      text += "    " + cf::describeValue(entry.key, keyCallBacks_.copyDescription) + " = " +
              cf::describeValue(entry.value, valueCallBacks_.copyDescription) + ";\n";
    return text + "}";
  }

  // The cast relies on the caller having matched the type ids, as CFEqual does. With equal counts
  // and unique keys, finding every entry of this dictionary in the other is enough; no reverse
  // pass is needed. Order of insertion does not matter.
  bool equals(const Object &other) const override {
    const auto &theirs = static_cast<const Dictionary &>(other);
    if (theirs.count() != count()) return false;
    for (const Entry &entry : entries_) {
      // Keys are looked up with the other dictionary's callbacks, while values are compared with
      // this one's.
      const void *const *value = theirs.find(entry.key);
      if (value == nullptr || !valuesEqual(entry.value, *value)) return false;
    }
    return true;
  }

  // Equal dictionaries have equal counts, so this agrees with equals(). Two different dictionaries
  // of three entries both hash to 3, and equals() tells them apart.
  CFHashCode hash() const override { return entries_.size(); }

 private:
  struct Entry {
    // Computed once in add(), so a scan calls the key's hash callback only for the key being
    // sought.
    CFHashCode hash;
    const void *key;
    const void *value;
  };

  CFHashCode hashKey(const void *key) const {
    return keyCallBacks_.hash ? keyCallBacks_.hash(key) : reinterpret_cast<CFHashCode>(key);
  }
  // Identical pointers match without calling back; with no equal callback that is the only way to
  // match.
  bool keysEqual(const void *a, const void *b) const {
    return a == b || (keyCallBacks_.equal != nullptr && keyCallBacks_.equal(a, b));
  }
  bool valuesEqual(const void *a, const void *b) const {
    return a == b || (valueCallBacks_.equal != nullptr && valueCallBacks_.equal(a, b));
  }

  const CFDictionaryKeyCallBacks keyCallBacks_;
  const CFDictionaryValueCallBacks valueCallBacks_;
  std::vector<Entry> entries_;
};

const Dictionary *dictionary(CFDictionaryRef ref, const char *caller) {
  return cf::as<Dictionary>(ref, cf::kDictionaryTypeId, caller);
}

}  // namespace

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       retainValue, releaseValue, CFCopyDescription,
                                                                CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainValue, releaseValue, CFCopyDescription,
                                                                    CFEqual};

CFTypeID CFDictionaryGetTypeID(void) { return cf::kDictionaryTypeId; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks) {
  // Null arrays are accepted only for an empty dictionary, where the loop below never reads them.
  if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
    cf::fatal("CFDictionaryCreate", "invalid keys or values");
  auto *created = new Dictionary(keyCallBacks, valueCallBacks);
  for (CFIndex i = 0; i < numValues; ++i) created->add(keys[i], values[i]);
  return cf::refAs<CFDictionaryRef>(created);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) { return dictionary(theDict, "CFDictionaryGetCount")->count(); }

// Null means either an absent key or a stored null value; the two look the same here. The value is
// returned without a retain, so it stays the dictionary's.
const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key) {
  const void *const *value = dictionary(theDict, "CFDictionaryGetValue")->find(key);
  return value ? *value : nullptr;
}

}  // extern "C"
