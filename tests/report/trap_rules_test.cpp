#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/errorscreen.h"
#include "support/errors.h"

namespace {

using namespace support;
using namespace report;

TEST(TrapRules, DivideInstructionLength) {
  struct Case {
    std::vector<uint8_t> bytes;
    int length;
  };
  const std::vector<Case> cases = {
      {{0xF7, 0xF1}, 2},                    // div ecx (mod 3)
      {{0xF7, 0x36}, 2},                    // div dword [rsi] (mod 0, r/m 6)
      {{0xF7, 0x76, 0x08}, 3},              // div dword [rsi+8] (mod 1)
      {{0xF7, 0xB6, 0, 1, 0, 0}, 6},        // div dword [rsi+100h] (mod 2)
      {{0xF7, 0x35, 0, 0, 0, 0}, 6},        // div dword [rip+0] (mod 0, r/m 5)
      {{0xF7, 0x34, 0x24}, 3},              // div dword [rsp] (SIB)
      {{0xF7, 0x74, 0x24, 0x08}, 4},        // div dword [rsp+8] (SIB, disp8)
      {{0xF7, 0x34, 0x25, 0, 0, 0, 0}, 7},  // div dword [abs32] (SIB without base)
      {{0x48, 0xF7, 0xF9}, 3},              // idiv rcx (REX.W)
      {{0x49, 0xF7, 0x74, 0x24, 0x10}, 5},  // div qword [r12+10h]
      {{0xF6, 0xF1}, 0},                    // byte division: not measured
      {{0x66, 0xF7, 0xF1}, 0},              // operand-size prefix: not measured
      {{0xF7}, 0},                          // cut short
      {{0xF7, 0x34}, 0},                    // SIB byte missing
      {{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DivideInstructionLength(c.bytes.data(), int(c.bytes.size())), c.length)
        << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
  }
}

TEST(TrapRules, DispatchByCode) {
  struct Case {
    uint16_t code;
    std::vector<uint8_t> bytes;
    TrapAction action;
    uint32_t advance;
  };
  const std::vector<Case> cases = {
      {200, {0xF7, 0xF1}, TrapAction::Report, 2},
      {200, {0xF7, 0x76, 0x08}, TrapAction::Report, 3},
      {200, {0xF6, 0xF1}, TrapAction::Report, 0},
      {200, {0x90}, TrapAction::Report, 0},
      {200, {}, TrapAction::Report, 0},  // bytes not readable
      {205, {0xF7, 0xF1}, TrapAction::Report, 2},
      {206, {0xDC, 0x35, 0, 0, 0, 0}, TrapAction::PassOn, 0},  // coprocessor instruction
      {207, {0x9B}, TrapAction::PassOn, 0},
      {200, {0xD8, 0xF1}, TrapAction::PassOn, 0},
      {201, {0xF7, 0xF1}, TrapAction::Report, 0},  // only 200 and 205..207 are examined
      {204, {}, TrapAction::Report, 0},
      {2, {}, TrapAction::Report, 0},
      {199, {}, TrapAction::Report, 0},
      {202, {}, TrapAction::PassOn, 0},
      {203, {}, TrapAction::PassOn, 0},
      {208, {}, TrapAction::PassOn, 0},
      {255, {}, TrapAction::PassOn, 0},
  };
  for (const Case& c : cases) {
    uint32_t address = 0x00011000;
    EXPECT_EQ(DispatchRuntimeError(c.code, address, c.bytes.data(), int(c.bytes.size())), c.action)
        << c.code;
    EXPECT_EQ(address, 0x00011000 + c.advance) << c.code;
  }
}

TEST(TrapRules, AddressAndLocus) {
  EXPECT_EQ(ErrorAddressText(0x0A3F01C2), "0A3F:01C2");
  EXPECT_EQ(ErrorAddressText(0), "0000:0000");
  EXPECT_EQ(LocusOfDosError(2), kFamilyBlockDevice);
  EXPECT_EQ(LocusOfDosError(5), kFamilyBlockDevice);
  EXPECT_EQ(LocusOfDosError(21), kFamilyBlockDevice);
  EXPECT_EQ(LocusOfDosError(8), kFamilyMemory);
  EXPECT_EQ(LocusOfDosError(53), kFamilyNetwork);
  EXPECT_EQ(LocusOfDosError(4), kFamilyLocusUnknown);
  EXPECT_EQ(LocusOfDosError(6), kFamilyLocusUnknown);
}

}  // namespace
