/*
 * Checks that Status behaves as a typed wrapper around a 16-bit number. Zero is success, the named
 * constants keep fixed values, and comparison with a plain integer works with the Status on either
 * side.
 */
#include "support/status.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using support::Status;

Status Passed(uint16_t code) {
  return Status(code);
}

TEST(StatusTest, SuccessIsTheDefaultAndZero) {
  EXPECT_TRUE(Status().Ok());
  EXPECT_EQ(Status(), Status::kOk);
  EXPECT_EQ(Status(), 0);
  EXPECT_FALSE(Status::kBadCrc.Ok());
  EXPECT_TRUE(Status::kBadCrc.Failed());
}

TEST(StatusTest, ValuesAreTheNumbersTheirUsersKnow) {
  struct Case {
    Status status;
    uint16_t code;
  };
  const Case cases[] = {
      {Status::kFileNotFound, 2},      {Status::kPathNotFound, 3},    {Status::kAccessDenied, 5},
      {Status::kNoMemory, 8},          {Status::kReadPastEnd, 100},   {Status::kDiskFull, 101},
      {Status::kFileRenamed, 9910},    {Status::kExists, 9963},       {Status::kBadFormat, 9964},
      {Status::kNotArchive, 9965},     {Status::kNothingToAdd, 9967}, {Status::kNoMembers, 19906},
      {Status::kUnknownMethod, 19960}, {Status::kBadCrc, 19962},      {Status::kUpdateRunning, 33},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.Code(), c.code);
    EXPECT_EQ(c.status, c.code);
    EXPECT_EQ(c.code, c.status);
  }
}

// 162 is not among the constants in the table above. It has to come back as 162 instead of being
// turned into a known error, and a Status prints as its bare decimal number.
TEST(StatusTest, ACodePassedThroughKeepsItsNumber) {
  EXPECT_EQ(Passed(162), 162);
  EXPECT_NE(Passed(162), Status::kBadCrc);
  std::ostringstream text;
  text << Passed(19962);
  EXPECT_EQ(text.str(), "19962");
}

}  // namespace
