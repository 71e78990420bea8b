/*
 * Tests ReadIdentityBlock, which searches the first size bytes of an image for the DVFWID marker
 * and walks the entries after it, setting the model from type-1 entries and the version from
 * type-2 ones. Each entry is a type byte, a length byte and that many value bytes. Type 0 ends the
 * list, other types are stepped over, a later entry replaces an earlier one, and the walk stops
 * where the searched size ends.
 */
#include "firmware/identity_block.h"

#include <gtest/gtest.h>

#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;

// The marker's six bytes, with no terminating zero.
const Bytes kMarker = BytesOf("DVFWID");

// A row: the image, how many bytes are searched, and the expected model and version. Text stops at
// its first zero while the walk steps over the whole length, and Windows-1252 bytes 0x80 and 0xFC
// come out as UTF-8 € and ü.
struct IdentityCase {
  const char* name;
  Bytes image;
  uint32_t size;  // bytes searched; the image buffer holds exactly image.size() bytes
  std::string model;
  std::string version;
};

void PrintTo(const IdentityCase& row, std::ostream* os) {
  *os << row.name;
}

// Strings come in as "old"; rows expecting "old" expect them untouched.
const IdentityCase kIdentityCases[] = {
    {"NoMarker", BytesOf("DVFWI DVFWXD"), 12, "old", "old"},
    {"ImageOfJustTheMarker", kMarker, 6, "old", "old"},
    {"SmallerThanMarker", BytesOf("DVF"), 3, "old", "old"},
    {"EmptyImage", {}, 0, "old", "old"},
    {"BlockAfterOtherBytes", Concat({Bytes(1000, 'x'), kMarker, {1, 2, 'K', '1', 0}}), 1011, "K1",
     "old"},
    {"VersionThenModel", Concat({kMarker, {2, 3, '1', '.', '0', 1, 2, 'K', '1', 0}}), 16, "K1",
     "1.0"},
    {"OtherTypeSteppedOver", Concat({kMarker, {1, 1, 'K', 3, 4, 2, 2, 2, 2, 2, 1, '9', 0}}), 19,
     "K", "9"},
    {"TextEndsAtZeroButWalkStepsOverValue",
     Concat({kMarker, {2, 7, '1', '.', '2', '.', '3', 0, 0, 1, 1, 'K', 0}}), 19, "K", "1.2.3"},
    {"EmptyModelEntry", Concat({kMarker, {1, 0, 0}}), 9, "", "old"},
    {"LaterEntryReplaces", Concat({kMarker, {2, 1, '1', 2, 1, '2', 0}}), 13, "old", "2"},
    {"Windows1252Text", Concat({kMarker, {1, 2, 0x80, 0xFC, 0}}), 11, "\u20AC\u00FC", "old"},
    {"OnlyFirstMarkerCounts", Concat({kMarker, {0}, kMarker, {1, 1, 'M', 0}}), 17, "old", "old"},
    // The walk stays inside `size`: the list ends where the image ends.
    {"ListEndsAtImageEnd", Concat({kMarker, {1, 1, 'K'}}), 9, "K", "old"},
    {"LengthByteOutsideImage", Concat({kMarker, {1, 1, 'K', 2}}), 10, "K", "old"},
    {"ValueRunsPastImage", Concat({kMarker, {1, 1, 'K', 2, 5, '1'}}), 12, "K", "old"},
    {"EntryPastSearchedSize", Concat({kMarker, {1, 1, 'M', 0}}), 8, "old", "old"},
    {"EntryInsideSearchedSize", Concat({kMarker, {1, 1, 'M', 0}}), 9, "M", "old"},
    {"MarkerPastSearchedSize", Concat({BytesOf("ab"), kMarker, {1, 1, 'M', 0}}), 7, "old", "old"},
};

class IdentityBlock : public testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityBlock, ReadsModelAndVersion) {
  const IdentityCase& row = GetParam();
  std::string model = "old";
  std::string version = "old";
  // An empty image is passed as a null pointer with size 0.
  ReadIdentityBlock(row.image.empty() ? nullptr : row.image.data(), row.size, model, version);
  EXPECT_EQ(model, row.model);
  EXPECT_EQ(version, row.version);
}

INSTANTIATE_TEST_SUITE_P(Images, IdentityBlock, testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
