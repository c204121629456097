// The option table, and the command line that fills it.
#include "connector/config.h"

#include "base/log.h"
#include "base/platform.h"

#include <algorithm>
#include <cstdlib>
#include <getopt.h>
#include <iostream>
#include <mutex>
#include <utility>

namespace Util {

std::atomic<int> Config::binaryType{kUnset};

namespace {

constexpr int kUndeclaredOptionStatus = 37;

/// The C library has one option scanner for the whole process.
std::mutex scannerMutex;

JSON::Value describe(const char *longName, const char *shortName, const char *help) {
  JSON::Value description;
  description["long"] = longName;
  description["short"] = shortName;
  description["help"] = help;
  return description;
}

bool hasValue(const JSON::Value &record) { return !record["value"].elements().empty(); }

/// Whether the command line has to say something to give the option its present value.
bool differsFromDefault(const JSON::Value &record) {
  const auto &values = record["value"].elements();
  if (!record.isMember("arg")) return values.back().asBool();
  return !record.isMember("has_default") || values.back() != values.front();
}

/// An option table in the terms of `getopt_long`.
struct ScannerTables {
  explicit ScannerTables(const JSON::Value &optionTable) {
    int codeWithoutLetter = 256;
    for (const auto &[name, record] : optionTable.members()) {
      const bool takesArgument = record.isMember("arg");
      const auto letter = static_cast<unsigned char>(*record["short"].c_str());
      const int code = letter ? letter : codeWithoutLetter++;
      if (letter) shortOptions.append(1, static_cast<char>(letter)).append(takesArgument ? ":" : "");
      if (record.isMember("long"))
        longOptions.push_back({record["long"].c_str(), takesArgument ? required_argument : no_argument, nullptr, code});
      names.emplace(code, &name);
    }
    longOptions.push_back({});
  }

  std::string shortOptions;
  std::vector<option> longOptions;
  std::map<int, const std::string *> names;
};

void printVersion() {
  std::cout << "Version: " << kVersion << ", release Generic_aarch64\n"
            << "- Flag: Shared memory disabled. Will use shared files in stead of shared memory as IPC method.\n"
            << "Built on " __DATE__ ", " __TIME__ << std::endl;
}

std::string optionLabel(const JSON::Value &record) {
  std::string label = record.isMember("long") ? "--" + record["long"].asString() : "";
  if (record.isMember("short")) label.append(label.empty() ? "-" : ", -").append(record["short"].asString());
  return label;
}

size_t labelWidth(const JSON::Value &optionTable) {
  size_t width = 0;
  for (const auto &[name, record] : optionTable.members()) {
    const size_t longWidth = record.isMember("long") ? record["long"].asString().size() + 4 : 0;
    const size_t shortWidth = record.isMember("short") ? record["short"].asString().size() + 3 : 0;
    width = std::max({width, longWidth + shortWidth, record.isMember("arg_num") ? name.size() + 3 : 0});
  }
  return width;
}

} // namespace

Config::Config() {
  JSON::Value &debug = optionTable["debug"];
  debug = describe("debug", "g", "The debug level at which messages need to be printed.");
  debug["arg"] = "integer";
  addValue("debug", static_cast<int>(LogLevel::Info));
}

Config::Config(const std::string &argv0) : Config() {
  addValue("cmd", argv0);
  addOption("help", describe("help", "h", "Display usage and version information, then exit."));
  addOption("version", describe("version", "v", "Display library and application version, then exit."));
}

void Config::addOption(const std::string &name, JSON::Value description) {
  if (!description.isMember("value") && description.isMember("default")) {
    description["value"].append(std::move(description["default"]));
    description.removeMember("default");
  }
  if (hasValue(description)) description["has_default"] = true;
  optionTable[name] = std::move(description);
}

void Config::addOption(const std::string &name, const char *jsonText) { addOption(name, JSON::fromString(jsonText)); }

bool Config::hasOption(std::string_view name) const { return optionTable.isMember(name); }

const JSON::Value &Config::getOption(std::string_view name, bool asList) const {
  static const JSON::Value kEmptyText = "";
  if (!hasOption(name)) {
    std::cout << "Fatal error: a non-existent option '" << name << "' was accessed." << std::endl;
    std::exit(kUndeclaredOptionStatus);
  }
  const JSON::Value &values = optionTable[name]["value"];
  if (values.isArray() && asList) return values;
  return values.elements().empty() ? kEmptyText : values.elements().back();
}

JSON::Value &Config::getOption(std::string_view name, bool asList) {
  // Only a request for the list may write to the table: connection threads share it.
  const JSON::Value &current = std::as_const(*this).getOption(name);
  if (asList) {
    optionTable[name]["value"].makeArray();
    return optionTable[name]["value"];
  }
  if (hasValue(optionTable[name])) return const_cast<JSON::Value &>(current);
  thread_local JSON::Value scratch;
  return scratch = current;
}

bool Config::parseArgs(int argc, char *const *argv) {
  std::vector<char *> arguments(argv, argv + argc);
  if (!scanOptions(arguments) || !takePositionals(arguments)) return false;
  printDebugLevel = static_cast<uint32_t>(getInteger("debug"));
  return true;
}

/// Leaves only the positional arguments in `arguments`.
bool Config::scanOptions(std::vector<char *> &arguments) {
  const ScannerTables tables(optionTable);
  const int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  const std::lock_guard lock(scannerMutex);
  Platform::resetOptionScanner();
  for (int code; (code = getopt_long(count, arguments.data(), tables.shortOptions.c_str(), tables.longOptions.data(),
                                     nullptr)) != -1;) {
    if (code == '?' || code == 'h') printHelp(std::cout);
    if (code == '?' || code == 'h' || code == 'v') printVersion();
    if (code == '?') return false;
    if (code == 'h' || code == 'v') std::exit(EXIT_SUCCESS);
    const std::string &name = *tables.names.at(code);
    addValue(name, optionTable[name].isMember("arg") ? JSON::Value(optarg) : JSON::Value(1));
  }
  arguments.pop_back();
  arguments.erase(arguments.begin(), arguments.begin() + std::min(optind, count));
  return true;
}

bool Config::takePositionals(std::span<char *const> arguments) {
  int64_t required = 0;
  std::map<int64_t, std::string> names;
  for (const auto &[name, record] : optionTable.members()) {
    if (!record.isMember("arg_num")) continue;
    names.emplace(record["arg_num"].asInt(), name);
    if (!hasValue(record)) required = std::max(required, record["arg_num"].asInt());
  }
  for (const auto &[place, name] : names) {
    if (place >= 1 && place <= std::ssize(arguments)) addValue(name, arguments[place - 1]);
  }
  return std::ssize(arguments) >= required;
}

void Config::printHelp(std::ostream &out) const {
  const size_t width = labelWidth(optionTable);
  std::map<int64_t, std::string> positionals;
  std::string lines;
  const auto addLine = [&](std::string label, const JSON::Value &record, bool withKind) {
    label.resize(width, ' ');
    if (withKind) label += '(' + record["arg"].asString() + ") ";
    lines += label + record["help"].asString() + '\n';
  };
  for (const auto &[name, record] : optionTable.members()) {
    if (record.isMember("long") || record.isMember("short"))
      addLine(optionLabel(record), record, record.isMember("arg"));
    if (!record.isMember("arg_num")) continue;
    addLine(name, record, true);
    positionals[record["arg_num"].asInt()] = hasValue(record) ? '[' + name + ']' : name;
  }
  out << "Usage: " << (hasOption("cmd") ? getString("cmd") : "") << " [options]";
  for (const auto &[place, name] : positionals) out << ' ' << name;
  out << "\n\n" << lines << std::flush;
}

void Config::fillEffectiveArgs(std::deque<std::string> &args, bool longForm) const {
  for (const auto &[name, record] : optionTable.members()) {
    if (record.isMember("arg_num") || !hasValue(record) || !differsFromDefault(record)) continue;
    const bool useLong = record.isMember("long") && (longForm || !record.isMember("short"));
    if (!useLong && !record.isMember("short")) continue;
    args.push_back(useLong ? "--" + record["long"].asString() : '-' + record["short"].asString());
    if (record.isMember("arg")) args.push_back(getString(name));
  }
}

} // namespace Util
