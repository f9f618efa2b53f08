// The option grammar of every subcommand, through CLI11: short options bundle ("-kq") and take
// their value glued or apart ("-dDIR", "-d DIR", "-d=DIR"), long ones "--dir DIR" or
// "--dir=DIR"; options and operands mix in any order; "--" ends the options.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/tool.h"

namespace tools {

namespace {

// The names of one option, "-k,--keep" as {"-k", "--keep"}.
std::vector<std::string> NamesOf(const OptionSpec& declaration) {
  std::vector<std::string> names;
  std::string_view rest = declaration.name;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return names;
}

const OptionSpec* FindSpec(std::initializer_list<OptionSpec> options, std::string_view name) {
  for (const OptionSpec& o : options) {
    for (const std::string& n : NamesOf(o)) {
      if (n == name) return &o;
    }
  }
  return nullptr;
}

// What CLI11 leaves to us: "--flag=VALUE" is refused (CLI11 would read the value as a
// truth), and "-d=DIR" gives DIR, not "=DIR".  The arguments as CLI11 gets them, or false with
// the message.
bool Prepare(int argc, char** argv, std::initializer_list<OptionSpec> options,
             std::vector<std::string>& prepared, std::string& error) {
  bool optionsDone = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsDone || arg.size() < 3 || arg[0] != '-') {
      optionsDone = optionsDone || arg == "--";
      prepared.push_back(arg);
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const OptionSpec* declaration = eq == std::string::npos ? nullptr : FindSpec(options, name);
    if (declaration != nullptr && !declaration->value) {
      error = "option " + name + " takes no value";
      return false;
    }
    if (declaration != nullptr && eq == 2) {
      prepared.push_back(name);
      prepared.push_back(arg.substr(3));
      continue;
    }
    prepared.push_back(arg);
  }
  return true;
}

// The option a parse that ran out of arguments was reading: the last argument's name, or the
// last letter of a bundle.
std::string LastOptionName(const std::vector<std::string>& prepared) {
  if (prepared.empty()) return "";
  const std::string& last = prepared.back();
  if (last.rfind("--", 0) == 0 || last.size() <= 2) return last;
  return std::string("-") + last.back();
}

std::vector<std::string> AllNames(std::initializer_list<OptionSpec> options) {
  std::vector<std::string> all{"--help"};
  for (const OptionSpec& o : options) {
    for (const std::string& n : NamesOf(o))
      all.push_back(n);
  }
  return all;
}

std::string UnknownOption(const std::string& arg, std::initializer_list<OptionSpec> options) {
  const std::string name = arg.substr(0, arg.find('='));
  std::string text = "unknown option " + name;
  const std::string near = Nearest(name, AllNames(options));
  if (!near.empty()) text += " (did you mean " + near + "?)";
  return text;
}

}  // namespace

bool ParseArgs(int argc, char** argv, std::initializer_list<OptionSpec> options, ParsedArgs& out,
               std::string& error) {
  std::vector<std::string> prepared;
  if (!Prepare(argc, argv, options, prepared, error)) return false;

  CLI::App app;
  app.set_help_flag();
  app.allow_extras(true);  // unknown options come back in remaining(), named by us
  app.add_option("OPERANDS", out.positional);
  CLI::Option* help = app.add_flag("-h,--help");
  std::vector<std::pair<const OptionSpec*, CLI::Option*>> declared;
  for (const OptionSpec& o : options) {
    CLI::Option* option =
        o.value ? app.add_option(o.name)->expected(1)->take_last() : app.add_flag(o.name);
    declared.emplace_back(&o, option);
  }
  std::vector<const char*> args{"quib"};
  for (const std::string& a : prepared)
    args.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ArgumentMismatch&) {
    error = "option " + LastOptionName(prepared) + " needs a value";
    return false;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    error = UnknownOption(extra, options);
    return false;
  }
  out.help = help->count() > 0;
  for (const auto& [declaration, option] : declared) {
    if (option->count() == 0) continue;
    for (const std::string& name : NamesOf(*declaration)) {
      if (declaration->value) {
        out.values[name] = option->as<std::string>();
      } else {
        out.flags[name] = true;
      }
    }
  }
  return true;
}

Ending StartCommand(const char* command, const char* help, int argc, char** argv,
                    std::initializer_list<OptionSpec> options, ParsedArgs& args) {
  std::string error;
  if (!ParseArgs(argc, argv, options, args, error)) return UsageError(command, error);
  if (args.help) {
    std::fputs(help, stdout);
    return kExitOk;
  }
  return kGoOn;
}

namespace {

// The edit distance of two words: letters inserted, removed, changed or two swapped.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  // A word of a few letters is near only one letter away; a longer one, two.  A one-letter
  // option is near too many others to guess.
  if (word.size() <= 2) return "";
  const size_t limit = word.size() <= 4 ? 1 : 2;
  std::string best;
  size_t bestDistance = limit + 1;
  for (const std::string& c : candidates) {
    const bool prefix = word.size() >= 3 && c.size() > word.size() && c.rfind(word, 0) == 0;
    const size_t distance = prefix ? 1 : Distance(word, c);
    if (distance < bestDistance && c.size() > 2) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace tools
