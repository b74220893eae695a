// A command line read against a table of options, for the tools. Each row
// names an option, says whether it takes a value and points to the function
// that applies it to the tool's options record; the scan itself (values,
// unknown options, file names) is written once here. Header only: the tools
// are small programs with one table each.
#pragma once

#include <cassert>
#include <string>

// What applying one option gives.
enum OptionResult {
  OPTION_NEXT,  // applied; go on with the next argument
  OPTION_STOP,  // applied, and nothing after it counts (--help, --version)
  OPTION_FAIL,  // refused; the error text says why
};

template <class Options>
struct OptionRow {
  const char* name;   // "--size"
  const char* alias;  // "-h" beside "--help", or nullptr
  bool takesValue;    // the next argument is the value
  OptionResult (*apply)(Options& o, const std::string& value, std::string& error);
};

// How a tool spells what the table does not hold.
template <class Options>
struct OptionGrammar {
  const OptionRow<Options>* rows;
  int rowCount;
  // Whether an argument not in the table is an unknown option (else a file name).
  bool (*isOption)(const std::string& argument);
  std::string (*unknown)(const std::string& argument);  // the error for an unknown option
  OptionResult (*positional)(Options& o, const std::string& argument, std::string& error);
};

// Applies argv[1..argc) in order. Gives false with error set for the first
// argument refused (an option without its value says "OPT needs a value");
// true when every argument was applied or an option said stop.
template <class Options>
bool ScanOptions(int argc, const char* const* argv, const OptionGrammar<Options>& g, Options& o,
                 std::string& error) {
  assert(g.rows && g.rowCount > 0 && g.isOption && g.unknown && g.positional);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const OptionRow<Options>* row = nullptr;
    for (int r = 0; r < g.rowCount && !row; ++r) {
      if (a == g.rows[r].name || (g.rows[r].alias && a == g.rows[r].alias)) row = &g.rows[r];
    }
    OptionResult result;
    if (row) {
      std::string value;
      if (row->takesValue) {
        if (i + 1 >= argc) {
          error = a + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      result = row->apply(o, value, error);
    } else if (g.isOption(a)) {
      error = g.unknown(a);
      return false;
    } else {
      result = g.positional(o, a, error);
    }
    if (result == OPTION_FAIL) return false;
    if (result == OPTION_STOP) return true;
  }
  return true;
}
