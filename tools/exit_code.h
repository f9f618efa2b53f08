// The exit codes of the quib tool, as a type of their own beside the statuses of the libraries
// it calls: a command ends with an ExitCode, and each step of it either lets it go on or ends it
// with one (an Ending).  Neither is ever dropped unseen.
#pragma once

#include <compare>
#include <optional>

namespace tools {

class [[nodiscard]] ExitCode {
 public:
  constexpr explicit ExitCode(int code) : code_(code) {}
  constexpr int Code() const { return code_; }
  friend constexpr bool operator==(ExitCode a, ExitCode b) = default;
  // A larger code tells of a worse ending: a command over several files ends with the worst.
  friend constexpr auto operator<=>(ExitCode a, ExitCode b) = default;

 private:
  int code_;
};

// The exit codes of every subcommand.
inline constexpr ExitCode kExitOk{0};
inline constexpr ExitCode kExitArchiveError{1};
inline constexpr ExitCode kExitUsage{2};

// What a step of a command decides: empty when the command goes on, otherwise the exit code it
// ends with, as in
//
//   if (Ending end = CheckInputFile(file)) return *end;
struct [[nodiscard]] Ending : std::optional<ExitCode> {
  using std::optional<ExitCode>::optional;
};
// The step lets the command go on.
inline constexpr Ending kGoOn{};

}  // namespace tools
