#include "common/operation_kind.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// A kind that only reads runs on a file whose metadata could not all be
// read, and leaves every file as it was; one that may change a file is
// refused there. Show and export options only read, so their kinds must say
// so: a new show option whose row said otherwise would refuse such files.
TEST(OperationKindTest, ShowAndExportKindsOnlyRead) {
  for (const KindRow& row : kOperationKinds) {
    const std::string_view option = row.option;
    if (option.starts_with("show-") || option.starts_with("export-")) {
      EXPECT_EQ(row.effect, FileEffect::kReads) << option;
      EXPECT_EQ(row.mode, KindMode::kShorthand) << option;
    }
  }
}

}  // namespace
