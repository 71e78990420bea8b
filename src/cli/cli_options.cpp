/*
 * Parses the command-line tool's arguments in three stages: global switches up to the command
 * word, the word itself (or "help" with an optional command), then that command's options and
 * operands. kCommands gives each command's word and exact operand count, and kOptions gives the
 * options each command accepts and whether they take a value. Every error returns at once as a
 * UsageError naming the command concerned, None before one is known.
 */
#include "cli/cli_options.h"

#include <array>

namespace halvane::cli {
namespace {

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  size_t operands;  // exactly this many
};

constexpr std::array kCommands{
    CommandEntry{"list", CommandKind::List, 0},
    CommandEntry{"version", CommandKind::Version, 0},
    CommandEntry{"update", CommandKind::Update, 1},
    CommandEntry{"inspect", CommandKind::Inspect, 1},
    CommandEntry{"pack", CommandKind::Pack, 2},
};

const CommandEntry* FindCommand(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

const CommandEntry& EntryOf(CommandKind kind) {
  for (const auto& entry : kCommands) {
    if (entry.kind == kind)
      return entry;
  }
  // A kind not in the table gets the first entry, list; CommandName answers None itself before
  // coming here.
  return kCommands[0];
}

enum class Takes { Flag, Value };

struct OptionEntry {
  std::string_view name;  // without the leading "--"
  CommandKind command;
  Takes takes;
};

// Keyed by the pair of name and command, so a name appears once per command with its own kind;
// version here is pack's value option, unlike the global --version switch.
constexpr std::array kOptions{
    OptionEntry{"device", CommandKind::Version, Takes::Value},
    OptionEntry{"trace-reports", CommandKind::Version, Takes::Value},
    OptionEntry{"device", CommandKind::Update, Takes::Value},
    OptionEntry{"trace-reports", CommandKind::Update, Takes::Value},
    OptionEntry{"json", CommandKind::List, Takes::Flag},
    OptionEntry{"all", CommandKind::List, Takes::Flag},
    OptionEntry{"json", CommandKind::Version, Takes::Flag},
    OptionEntry{"json", CommandKind::Update, Takes::Flag},
    OptionEntry{"allow-older", CommandKind::Update, Takes::Flag},
    OptionEntry{"all", CommandKind::Update, Takes::Flag},
    OptionEntry{"json", CommandKind::Inspect, Takes::Flag},
    OptionEntry{"dump-image", CommandKind::Inspect, Takes::Value},
    OptionEntry{"model", CommandKind::Pack, Takes::Value},
    OptionEntry{"version", CommandKind::Pack, Takes::Value},
};

const OptionEntry* FindOption(CommandKind command, std::string_view name) {
  for (const auto& entry : kOptions) {
    if (entry.command == command && entry.name == name)
      return &entry;
  }
  return nullptr;
}

// Consulted only when an option after the command is not that command's own, to say where it
// belongs.
bool IsGlobalOption(std::string_view name) {
  return name == "simulate" || name == "debug" || name == "version";
}

// Matches by name alone, so a name sets the same field whatever the command; a repeated value
// option keeps the last value, and flags ignore the empty value passed to them.
void Store(CliOptions& options, std::string_view name, std::string value) {
  if (name == "device") {
    options.devicePath = std::move(value);
  } else if (name == "trace-reports") {
    options.traceReportsPath = std::move(value);
  } else if (name == "json") {
    options.json = true;
  } else if (name == "all") {
    options.all = true;
  } else if (name == "allow-older") {
    options.allowOlder = true;
  } else if (name == "dump-image") {
    options.dumpImagePath = std::move(value);
  } else if (name == "model") {
    options.model = std::move(value);
  } else if (name == "version") {
    options.version = std::move(value);
  }
}

ParsedCommandLine Fail(std::string message, CommandKind command) {
  ParsedCommandLine result;
  result.error = UsageError{std::move(message), command};
  return result;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

std::string_view CommandName(CommandKind command) {
  if (command == CommandKind::None)
    return "";
  return EntryOf(command).name;
}

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  CliOptions options;
  bool jsonBeforeCommand = false;
  size_t i = 0;

  // Global options, up to the command word.
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // After --, the next argument is the command word even if it starts with a dash, so -- -x
    // fails as unknown command '-x'.
    if (arg == "--") {
      ++i;
      break;
    }
    // An empty argument, a bare - or anything not starting with a dash ends the global options and
    // becomes the command word.
    if (arg.empty() || arg[0] != '-' || arg == "-")
      break;
    if (arg == "--simulate") {
      options.simulate = true;
    } else if (arg.starts_with("--simulate=")) {
      options.simulate = true;
      // 11 is the length of --simulate=; --simulate=a.ini stores a.ini, and --simulate= turns
      // simulation on with empty settings.
      options.simulationSettings = std::string(arg.substr(11));
    } else if (arg == "--debug") {
      options.debug = true;
    } else if (arg == "--json") {
      // Scripts put it where they put their other switches; the command decides whether it
      // has JSON output.
      options.json = true;
      jsonBeforeCommand = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version" || arg == "-V") {
      options.showVersion = true;
    } else {
      return Fail("unknown option " + Quoted(arg), CommandKind::None);
    }
  }

  if (i == args.size()) {
    // Only --help or --version may stand without a command; the result then has command None.
    if (options.help || options.showVersion) {
      ParsedCommandLine result;
      result.options = std::move(options);
      return result;
    }
    return Fail("no command given", CommandKind::None);
  }

  std::string_view word = args[i++];
  if (word == "help") {
    // "help" alone, or "help COMMAND": the same as --help before or after the command.
    options.help = true;
    if (i == args.size()) {
      ParsedCommandLine result;
      result.options = std::move(options);
      return result;
    }
    word = args[i++];
    const CommandEntry* entry = FindCommand(word);
    if (entry == nullptr)
      return Fail("unknown command " + Quoted(word), CommandKind::None);
    // help list x is rejected; help with one command succeeds without any operand check.
    if (i != args.size())
      return Fail("'help' takes at most one command", CommandKind::None);
    options.command = entry->kind;
    ParsedCommandLine result;
    result.options = std::move(options);
    return result;
  }

  const CommandEntry* command = FindCommand(word);
  if (command == nullptr)
    return Fail("unknown command " + Quoted(word), CommandKind::None);
  options.command = command->kind;
  // Example: --json list passes, while --json pack fails here because kOptions has no json entry
  // for pack.
  if (jsonBeforeCommand && FindOption(command->kind, "json") == nullptr)
    return Fail(Quoted(command->name) + " has no JSON output", command->kind);

  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Anything shorter than two characters, such as -, or not starting with a dash is an operand,
    // as is every argument after --.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help does not stop the loop: later options are still checked, but the operand count and
    // combination checks below are skipped.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      return Fail("unknown option " + Quoted(arg) + " for " + Quoted(command->name), command->kind);
    }
    const std::string_view body = arg.substr(2);
    const size_t equals = body.find('=');
    // For --device=/dev/x the name is device and the value /dev/x; without '=', npos makes the
    // name the whole body.
    const std::string_view name = body.substr(0, equals);
    const OptionEntry* option = FindOption(command->kind, name);
    if (option == nullptr) {
      // Example: update --debug fails as going before the command; pack --version finds pack's own
      // option first and never reaches here.
      if (IsGlobalOption(name)) {
        return Fail("--" + std::string(name) + " goes before the command", command->kind);
      }
      return Fail("unknown option " + Quoted(arg) + " for " + Quoted(command->name), command->kind);
    }
    if (option->takes == Takes::Flag) {
      if (equals != std::string_view::npos) {
        return Fail("--" + std::string(name) + " takes no value", command->kind);
      }
      Store(options, name, {});
      continue;
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = std::string(body.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, so --device --json stores --json as
      // the path.
      value = args[++i];
    } else {
      return Fail("--" + std::string(name) + " needs a value", command->kind);
    }
    // An empty model or version is a valid container text; an empty path is not.
    if (value.empty() && name != "model" && name != "version") {
      return Fail("--" + std::string(name) + " needs a value", command->kind);
    }
    Store(options, name, std::move(value));
  }

  if (!options.help) {
    if (options.operands.size() != command->operands) {
      if (options.operands.size() > command->operands) {
        // The first surplus operand is named: update a b reports unexpected argument 'b'.
        return Fail("unexpected argument " + Quoted(options.operands[command->operands]),
                    command->kind);
      }
      // Fewer operands than required: update and inspect name their missing firmware file, pack
      // its two files.
      switch (command->kind) {
        case CommandKind::Update:
        case CommandKind::Inspect:
          return Fail("no firmware file given", command->kind);
        case CommandKind::Pack:
          return Fail("pack needs an input and an output file", command->kind);
        default:
          return Fail("wrong number of arguments", command->kind);
      }
    }
    if (command->kind == CommandKind::Update && options.all && !options.devicePath.empty()) {
      return Fail("--all and --device choose the keyboards two ways; give one", command->kind);
    }
    // Its reports would interleave several keyboards' in one file, with nothing to tell them
    // apart.
    if (command->kind == CommandKind::Update && options.all && !options.traceReportsPath.empty()) {
      return Fail("--trace-reports follows one keyboard; not with --all", command->kind);
    }
    // Only presence is checked: --model= with an empty value passed above and counts as given.
    if (command->kind == CommandKind::Pack && (!options.model || !options.version)) {
      return Fail("pack needs --model and --version", command->kind);
    }
  }

  ParsedCommandLine result;
  result.options = std::move(options);
  return result;
}

}  // namespace halvane::cli
