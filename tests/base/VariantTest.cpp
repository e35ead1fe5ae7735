#include "vek/Variant.h"

#include "vek/MBString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using vek::Variant;

namespace {

TEST(Variant, TypesAndEmptyValues) {
  EXPECT_EQ(Variant().GetType(), Variant::kUndefined);
  EXPECT_EQ(Variant(Variant::kString).AsString(), "");
  EXPECT_EQ(Variant(Variant::kBinary).GetBinarySubtype(), 0);
  EXPECT_EQ(Variant(3).GetType(), Variant::kInt);
  EXPECT_EQ(Variant(true).GetType(), Variant::kBool);
  EXPECT_EQ(Variant(2.5).GetType(), Variant::kDouble);
  EXPECT_EQ(Variant("x").GetType(), Variant::kString);
  EXPECT_EQ(Variant(vek::MBString(u"\u00E9")).AsString(), "\xC3\xA9");
  const Variant pair("key", Variant(1));
  EXPECT_EQ(pair.GetType(), Variant::kStringMap);
  EXPECT_EQ(pair["key"].AsInt(), 1);

  const struct {
    Variant value;
    bool null, scalar, container, mapOrArray, empty;
    int count;
  } cases[] = {
      {Variant(), true, false, false, false, true, 0},
      {Variant::GetInvalid(), true, false, false, false, true, 0},
      {Variant(0), false, true, false, false, false, 0},
      {Variant(""), false, true, false, false, true, 0},
      {Variant("ab"), false, true, false, false, false, 0},
      {Variant(Variant::kIntMap), false, false, true, true, true, 0},
      {Variant("k", Variant()), false, false, true, true, false, 1},
      {Variant(Variant::kBinary), false, false, true, false, true, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.value.IsNull(), c.null) << i;
    EXPECT_EQ(c.value.IsScalar(), c.scalar) << i;
    EXPECT_EQ(c.value.IsContainer(), c.container) << i;
    EXPECT_EQ(c.value.IsMapOrArray(), c.mapOrArray) << i;
    EXPECT_EQ(c.value.IsEmpty(), c.empty) << i;
    EXPECT_EQ(c.value.GetCount(), c.count) << i;
  }
}

TEST(Variant, Conversions) {
  EXPECT_EQ(Variant(2.5).AsInt(0, 0), 2);
  EXPECT_EQ(Variant(2.5).AsInt(0, 1), 3);
  EXPECT_EQ(Variant(2.5).AsInt(0, 2), 3);
  EXPECT_EQ(Variant(-2.5).AsInt(0, 0), -2);
  EXPECT_EQ(Variant(-2.5).AsInt(0, 1), -2);
  EXPECT_EQ(Variant(-2.5).AsInt(0, 2), -2);
  EXPECT_EQ(Variant(2.5).AsInt(9, 3), 9);
  EXPECT_EQ(Variant("7.6").AsInt(0, 0), 7);
  EXPECT_EQ(Variant("7.6").AsInt(0, 1), 8);
  EXPECT_EQ(Variant("7.2").AsInt(0, 2), 8);
  EXPECT_EQ(Variant("").AsInt(4), 4);
  EXPECT_EQ(Variant(true).AsInt(), 1);
  EXPECT_EQ(Variant(Variant::kArray).AsInt(6), 6);
  EXPECT_EQ(Variant(1e30).AsInt(), std::numeric_limits<int>::min());
  EXPECT_EQ(Variant(-1).AsUnsigned(), 0xFFFFFFFFu);

  EXPECT_TRUE(Variant("TRUE").AsBool());
  EXPECT_FALSE(Variant("False").AsBool(true));
  EXPECT_FALSE(Variant("yes").AsBool(true));
  EXPECT_TRUE(Variant("2").AsBool());
  EXPECT_TRUE(Variant("").AsBool(true));
  EXPECT_TRUE(Variant(std::nan("")).AsBool());
  EXPECT_FALSE(Variant(0.0).AsBool(true));
  EXPECT_TRUE(Variant().AsBool(true));

  EXPECT_DOUBLE_EQ(Variant("1.25").AsDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(3).AsDouble(), 3.0);
  EXPECT_DOUBLE_EQ(Variant("").AsDouble(-1), -1);
  Variant eight;
  const double pi = 3.14159;
  eight.SetBinary(0, vek::ByteBuffer(reinterpret_cast<const uint8_t*>(&pi), 8));
  EXPECT_DOUBLE_EQ(eight.AsDouble(), pi);
  Variant seven;
  seven.SetBinary(0, vek::ByteBuffer(reinterpret_cast<const uint8_t*>(&pi), 7));
  EXPECT_DOUBLE_EQ(seven.AsDouble(-2), -2);
}

TEST(Variant, AsStringFillsTheTextMember) {
  EXPECT_EQ(Variant(0.1).AsString(), "0.1");
  EXPECT_EQ(Variant(1e20).AsString(), "1e+20");
  EXPECT_EQ(Variant(42).AsString(), "42");
  EXPECT_EQ(Variant(42).AsString(nullptr, "%04x"), "002a");
  EXPECT_EQ(Variant(2.5).AsString(nullptr, "%.3f"), "2.500");
  // A format that does not fit the value's type falls back to the default one.
  EXPECT_EQ(Variant(42).AsString(nullptr, "%s"), "42");
  EXPECT_EQ(Variant(42).AsString(nullptr, "%d %d"), "42");
  EXPECT_EQ(Variant(2.5).AsString(nullptr, "%n"), "2.5");
  EXPECT_EQ(Variant(true).AsString(), "true");
  EXPECT_EQ(Variant(Variant::kStringMap).AsString("x"), "x");
  EXPECT_EQ(Variant().AsString(), "");
  Variant empty("");
  EXPECT_EQ(empty.AsString("dflt", nullptr, true), "dflt");
  EXPECT_EQ(empty.AsString(), "dflt");  // the default became the content
  // The shared invalid value answers with the default but keeps its own text empty.
  const Variant nothing;
  const Variant& missing = nothing["nothing"];
  EXPECT_EQ(&missing, &Variant::GetInvalid());
  EXPECT_EQ(missing.AsString("fallback"), "fallback");
  EXPECT_EQ(Variant::GetInvalid().AsString(), "");
  EXPECT_TRUE(missing == "");
  EXPECT_TRUE(Variant("abc") == "abc");
  EXPECT_TRUE(Variant(5) == "5");
  EXPECT_TRUE(Variant(5) != "6");
}

TEST(Variant, IsConvertible) {
  const struct {
    Variant value;
    int type;
    bool strict;
    bool expected;
  } cases[] = {
      {Variant("42"), Variant::kInt, true, true},      {Variant("-5"), Variant::kInt, true, false},
      {Variant("4.2"), Variant::kInt, true, false},    {Variant(" 42"), Variant::kInt, true, false},
      {Variant("4.2"), Variant::kDouble, true, true},  {Variant("42"), Variant::kDouble, true, false},
      {Variant("4.2"), Variant::kInt, false, true},    {Variant(true), Variant::kInt, false, true},
      {Variant(1.5), Variant::kInt, false, true},      {Variant("1e3"), Variant::kInt, false, false},
      {Variant("TRUE"), Variant::kBool, true, true},   {Variant("12"), Variant::kBool, false, true},
      {Variant(3), Variant::kString, false, true},     {Variant(Variant::kArray), Variant::kString, false, false},
      {Variant(3), Variant::kBool, true, false},       {Variant(3), Variant::kInt, true, true},
      {Variant("x"), Variant::kArray, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].value.IsConvertible(cases[i].type, cases[i].strict), cases[i].expected) << i;
}

TEST(Variant, ElementAccess) {
  Variant array;
  array[3];
  EXPECT_EQ(array.GetType(), Variant::kArray);
  EXPECT_EQ(array.GetCount(), 4);
  EXPECT_TRUE(array[0].IsNull());
  try {
    array[-1];
    ADD_FAILURE() << "no throw";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Variant operator[] index out of range");
  }
  const Variant& constArray = array;
  EXPECT_EQ(&constArray[10], &Variant::GetInvalid());
  EXPECT_EQ(&constArray[-1], &Variant::GetInvalid());
  EXPECT_EQ(array.GetCount(), 4);

  Variant map;
  map["b"] = 2;
  map["a"] = "one";
  EXPECT_EQ(&static_cast<const Variant&>(map)["zz"], &Variant::GetInvalid());
  EXPECT_EQ(static_cast<const Variant&>(map)[0].GetType(), Variant::kInvalid);
  EXPECT_EQ(map.Find("zz"), nullptr);
  ASSERT_NE(map.Find("a"), nullptr);
  EXPECT_EQ(map.Find("a")->AsString(), "one");
  std::vector<std::string> keys;
  ASSERT_TRUE(map.GetKeys(keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  std::vector<int> intKeys;
  EXPECT_FALSE(map.GetIntKeys(intKeys));

  // Keys order byte by byte as unsigned bytes, a prefix first.
  Variant ordered;
  for (const char* key : {"\xC3\xA9", "b", "ab", "a"}) ordered[key] = 1;
  ordered.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xC3\xA9"}));

  Variant ints;
  ints.IntKeyed(5) = 1;
  ints.IntKeyed(-3) = 2;
  ASSERT_TRUE(ints.GetIntKeys(intKeys));
  EXPECT_EQ(intKeys, (std::vector<int>{-3, 5}));
  EXPECT_EQ(ints.Child("5").AsInt(), 1);
  EXPECT_EQ(static_cast<const Variant&>(ints).Child("-3").AsInt(), 2);
  EXPECT_EQ(array.Child("2").GetType(), Variant::kUndefined);
  ASSERT_TRUE(ints.GetKeysAsText(keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"-3", "5"}));
  ASSERT_TRUE(array.GetKeysAsText(keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_FALSE(Variant(1).GetKeysAsText(keys));

  // Access of another kind resets the value.
  Variant reset(5);
  reset["k"] = 1;
  EXPECT_EQ(reset.GetType(), Variant::kStringMap);
  reset[0] = 1;
  EXPECT_EQ(reset.GetType(), Variant::kArray);
}

TEST(Variant, CopyOnWrite) {
  Variant a;
  a["x"] = 0;
  a["list"][2] = "z";
  Variant b = a;
  b["x"] = 1;
  b["list"][0] = "changed";
  EXPECT_EQ(a["x"].AsInt(), 0);
  EXPECT_TRUE(a["list"][0].IsNull());
  EXPECT_EQ(b["list"][0].AsString(), "changed");
  Variant c = a;
  c.ClearContents();
  EXPECT_EQ(c.GetType(), Variant::kStringMap);
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(a.GetCount(), 2);
  // A non-const Find takes its own copy before handing out a writable entry.
  Variant d = a;
  *d.Find("x") = 7;
  EXPECT_EQ(a["x"].AsInt(), 0);
  // Blobs are copied with the value.
  Variant blob;
  blob.MakeBinary().GetBytes().Append(1);
  Variant blobCopy = blob;
  blobCopy.MakeBinary().GetBytes().Append(2);
  EXPECT_EQ(blob.GetCount(), 1);
  EXPECT_EQ(blobCopy.GetCount(), 2);
  // Assigning a value from inside itself.
  Variant outer;
  outer["inner"]["leaf"] = 3;
  outer = outer["inner"];
  EXPECT_EQ(outer["leaf"].AsInt(), 3);
}

TEST(Variant, Equality) {
  EXPECT_NE(Variant(std::nan("")), Variant(std::nan("")));
  EXPECT_EQ(Variant(0.0), Variant(-0.0));
  EXPECT_NE(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant(), Variant());
  EXPECT_NE(Variant(), Variant::GetInvalid());
  Variant trueBool(true), otherTrue;
  otherTrue.Deserialize(reinterpret_cast<const uint8_t*>("\x02\x07"), 2);
  EXPECT_EQ(trueBool, otherTrue);
  Variant blank(Variant::kBinary), alsoBlank, typed;
  alsoBlank.SetBinary(0, vek::ByteBuffer(0u));
  typed.SetBinary(5, vek::ByteBuffer(0u));
  EXPECT_EQ(blank, alsoBlank);
  EXPECT_NE(blank, typed);
  Variant m1, m2;
  m1["a"] = 1;
  m2["a"] = 1;
  EXPECT_EQ(m1, m2);
  m2["b"] = Variant();
  EXPECT_NE(m1, m2);
  EXPECT_EQ(Variant(Variant::kArray), Variant(Variant::kArray));
}

TEST(Variant, MergeAndAddAll) {
  Variant base, other;
  base["keep"] = 1;
  base["nested"]["a"] = 1;
  other["keep"] = 2;
  other["nested"]["b"] = 2;
  other["new"] = 3;

  Variant noOverwrite = base;
  EXPECT_TRUE(noOverwrite.Merge(other, false, false));
  EXPECT_EQ(noOverwrite["keep"].AsInt(), 1);
  EXPECT_EQ(noOverwrite["new"].AsInt(), 3);
  EXPECT_EQ(noOverwrite["nested"].GetCount(), 1);

  Variant shallow = base;
  shallow.Merge(other, true, false);
  EXPECT_EQ(shallow["keep"].AsInt(), 2);
  EXPECT_EQ(shallow["nested"].GetCount(), 1);
  EXPECT_TRUE(shallow["nested"].Find("b"));

  Variant deep = base;
  deep.Merge(other, true, true);
  EXPECT_EQ(deep["nested"].GetCount(), 2);
  EXPECT_EQ(base["nested"].GetCount(), 1);

  EXPECT_FALSE(base.Merge(Variant(1), true, true));
  Variant one(1);
  EXPECT_FALSE(one.Merge(Variant(2), true, true));

  Variant list, more;
  list[0] = 1;
  more[0] = 2;
  more[1] = 3;
  list.Merge(more, false, false);
  EXPECT_EQ(list.GetCount(), 3);
  list.AddAll(more);
  EXPECT_EQ(list.GetCount(), 5);

  Variant added = base;
  added.AddAll(other);
  EXPECT_EQ(added["keep"].AsInt(), 1);
  EXPECT_EQ(added["new"].AsInt(), 3);
  Variant fresh(Variant::kStringMap);
  fresh.AddAll(other);
  EXPECT_EQ(fresh, other);
}

TEST(Variant, RemovingAndSorting) {
  Variant list;
  list[0] = 3;
  list[2] = 1;
  list[3] = Variant::GetInvalid();
  list[4] = 2;
  EXPECT_EQ(list.RemoveNullEntries(), 2);
  EXPECT_EQ(list.GetCount(), 3);
  struct Ascending : vek::VariantSortPredicate {
    bool operator()(const Variant& inFirst, const Variant& inSecond) const override {
      return inFirst.AsInt() < inSecond.AsInt();
    }
  };
  list.SortArray(Ascending());
  EXPECT_EQ(list[0].AsInt(), 1);
  EXPECT_EQ(list[2].AsInt(), 3);
  list.RemoveAt(0);
  list.RemoveAt(9);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list[0].AsInt(), 2);
  Variant map;
  map["a"] = Variant();
  map["b"] = 1;
  EXPECT_EQ(map.RemoveNullEntries(), 1);
  EXPECT_EQ(Variant(1).RemoveNullEntries(), 0);
}

TEST(Variant, BinaryValues) {
  Variant value(3);
  EXPECT_EQ(value.GetBinarySubtype(), -1);
  EXPECT_EQ(value.GetBinary(nullptr), nullptr);
  vek::BinaryBlobWrapper& blob = value.MakeBinary();
  EXPECT_EQ(value.GetType(), Variant::kBinary);
  blob.SetSubtype(7);
  blob.GetBytes().Append(0xAB);
  EXPECT_EQ(value.GetBinarySubtype(), 7);
  EXPECT_EQ(vek::ByteBuffer(value).GetSize(), 1u);
  EXPECT_EQ(vek::ByteBuffer(Variant(1)).GetCapacity(), 4u);
  const uint8_t bytes[] = {1, 2, 3};
  value = vek::ByteBuffer(bytes, 3);
  EXPECT_EQ(value.GetBinarySubtype(), 0);
  EXPECT_EQ(value.GetCount(), 3);
  value.ClearContents();
  EXPECT_EQ(value.GetType(), Variant::kBinary);
  EXPECT_EQ(value.GetCount(), 0);
}

}  // namespace
