// SPDX-License-Identifier: MIT
#include "frontend/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "frontend/messages.h"

namespace kv38 {
namespace {

// Matches command-line arguments against an option table and renders the same table as help, roff,
// Markdown and bash text. Each renderer walks the table in its order and shares no state with the
// others, so an entry's place in the table is its place in the output. Parsed options point into
// the table, which must therefore outlive them. DocsToolMain picks one rendering by its argument
// and turns the result of the write into an exit code.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpIndent = 18;

// "--name" or a short "-n".
const OptionDef* Find(std::span<const OptionDef> table, std::string_view arg) {
  // The first match wins, and only a full name matches: "--fol" does not find "folder".
  const auto found = std::find_if(table.begin(), table.end(), [&](const OptionDef& s) {
    return (arg.starts_with("--") && arg.substr(2) == s.name) ||
           (s.short_name != '\0' && arg.size() == 2 && arg[0] == '-' && arg[1] == s.short_name);
  });
  return found == table.end() ? nullptr : &*found;
}

std::string FullHelp(const OptionDef& def) {
  std::string text(def.help);
  // The default is joined on before wrapping, so it breaks across lines like the rest of the help.
  if (!def.fallback.empty()) text.append(" (default: ").append(def.fallback).append(")");
  return text;
}

// Breaks a text into lines of at most `width` bytes at spaces; a longer word keeps a line
// of its own.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the space that would join the word to the line. At width 62, a line of 58 bytes
    // still takes a word of 3 (58 + 1 + 3 = 62), while one of 4 starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line.append(word);
  }
  // The last line is still pending when the text runs out; an empty text gives no lines at all.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Roff reads a leading '.' or '\'' as a request and '\' as an escape; '-' must be "\-" to
// stay a hyphen-minus that can be searched for and pasted.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // One test is enough for a text without line feeds, as a request is only recognised at the start
  // of a line. "\&" prints nothing but takes that first place.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

std::string Flag(const OptionDef& def) {
  return "--" + std::string(def.name);
}

std::variant<ParsedArguments, UsageError> ParseArguments(std::span<const OptionDef> table,
                                                         std::span<const std::string> args,
                                                         std::size_t max_operands) {
  ParsedArguments parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as operands, and so does a second "--" once the first
    // has ended the options.
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      if (parsed.operands.size() >= max_operands) {
        return UsageError{"unknown argument '" + arg + "'"};
      }
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inline_value;
    // Only a long option splits, and at its first '=': "--source=a=b.txt" gives the value
    // "a=b.txt", while "-h=x" stays whole and matches nothing.
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      inline_value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const OptionDef* def = Find(table, name);
    if (def == nullptr) return UsageError{"unknown argument '" + arg + "'"};
    if (def->value_name.empty()) {
      // The optional tells "--help=" from "--help", so even an empty inline value is refused here.
      if (inline_value) return UsageError{"option " + Flag(*def) + " takes no value"};
      parsed.options.push_back({def, {}});
    } else if (inline_value) {
      parsed.options.push_back({def, *inline_value});
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, a leading '-' included; the increment
      // keeps the loop from reading it again as an option.
      parsed.options.push_back({def, args[++i]});
    } else {
      return UsageError{"option " + Flag(*def) + " needs a value"};
    }
  }
  // An empty folder would mean the root, an empty name no file at all, an empty number none.
  for (const ParsedOption& option : parsed.options) {
    // Checked once after the loop, so that "--folder=" and a separate empty argument get the same
    // answer.
    if (!option.def->value_name.empty() && option.value.empty()) {
      return UsageError{"option " + Flag(*option.def) + " needs a value that is not empty"};
    }
  }
  return parsed;
}

std::string UsageSynopsis(std::span<const OptionDef> table) {
  std::string synopsis;
  for (const OptionDef& def : table) {
    if (!synopsis.empty()) synopsis += ' ';
    synopsis += "[" + Flag(def);
    if (!def.value_name.empty()) synopsis.append(" ").append(def.value_name);
    synopsis += "]";
  }
  return synopsis;
}

std::string HelpOptionList(std::span<const OptionDef> table) {
  std::string list;
  for (const OptionDef& def : table) {
    std::string head =
        def.short_name != '\0' ? std::string("  -") + def.short_name + ", " : std::string("  ");
    head += Flag(def);
    if (!def.value_name.empty()) head.append(" ").append(def.value_name);
    // Help wraps to 80 - 18 = 62 bytes, the room right of the indent.
    const std::vector<std::string> lines = Wrap(FullHelp(def), kHelpWidth - kHelpIndent);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = i == 0 ? head : std::string();
      // A head that reaches the help column puts the help on the next line.
      if (i == 0 && line.size() + 1 > kHelpIndent) {
        list += line + "\n";
        line.clear();
      }
      // Only pads, never cuts: a longer head was cleared just above. Continuation lines start
      // empty and become pure indent.
      line.resize(kHelpIndent, ' ');
      list += line + lines[i] + "\n";
    }
  }
  return list;
}

std::string ManOptionsSection(std::span<const OptionDef> table) {
  std::string roff = ".SH OPTIONS\n";
  for (const OptionDef& def : table) {
    roff += ".TP\n";
    if (def.short_name != '\0') {
      // .BR alternates bold and roman, so both flags are bold and the quoted comma between them is
      // not.
      roff +=
          ".BR " + Roff(std::string("-") + def.short_name) + " \", \" " + Roff(Flag(def)) + "\n";
    } else if (def.value_name.empty()) {
      roff += ".B " + Roff(Flag(def)) + "\n";
    } else {
      // .BI sets its arguments together without a space, so the one before the value name sits
      // inside the quotes.
      roff += ".BI " + Roff(Flag(def)) + " \" " + Roff(def.value_name) + "\"\n";
    }
    std::string text(def.help);
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    text += ".";
    if (!def.fallback.empty()) text.append(" Default: ").append(def.fallback).append(".");
    // Escaped only once the text is complete, so that the default's hyphens and backslashes are
    // covered too.
    roff += Roff(text) + "\n";
  }
  return roff;
}

std::string MarkdownOptionTable(std::span<const OptionDef> table) {
  std::string markdown = "| option | what | default |\n|---|---|---|\n";
  for (const OptionDef& def : table) {
    std::string flag = Flag(def);
    if (!def.value_name.empty()) flag.append(" ").append(def.value_name);
    // A | would end the cell even inside backticks.
    for (std::size_t at = 0; (at = flag.find('|', at)) != std::string::npos; at += 2)
      flag.insert(at, "\\");
    markdown +=
        "| `" + flag + "` | " + std::string(def.help) + " | " + std::string(def.fallback) + " |\n";
  }
  return markdown;
}

std::string BashCompletion(std::string_view program, std::span<const OptionDef> table) {
  std::string function = "_";
  // "kv38-cli" gives the function name "_kv38_cli".
  for (const char c : program) function += (c == '-' ? '_' : c);
  std::string words;
  std::string folder_options;
  std::string file_options;
  for (const OptionDef& def : table) {
    if (!words.empty()) words += ' ';
    words += Flag(def);
    // Only the exact value name "DIR" completes folders; any other value completes file names. The
    // '|' joins the flags into one case pattern.
    if (def.value_name == "DIR") {
      folder_options += (folder_options.empty() ? "" : "|") + Flag(def);
    } else if (!def.value_name.empty()) {
      file_options += (file_options.empty() ? "" : "|") + Flag(def);
    }
  }
  std::string script = "# bash completion for " + std::string(program) + "\n";
  script += function + "() {\n";
  script += "  local cur prev\n";
  script += "  cur=${COMP_WORDS[COMP_CWORD]}\n";
  script += "  prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  script += "  case $prev in\n";
  // An arm without a pattern would be a syntax error in bash, so it is left out when no option
  // needs it.
  if (!folder_options.empty()) {
    script += "    " + folder_options + ")\n";
    script += "      COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
  }
  if (!file_options.empty()) {
    script += "    " + file_options + ")\n";
    script += "      COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  }
  script += "  esac\n";
  // Reached only when the previous word is no option awaiting a value, since the arms above
  // return.
  script += "  COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))\n";
  script += "}\n";
  script += "complete -o filenames -F " + function + " " + std::string(program) + "\n";
  return script;
}

int DocsToolMain(int argc, char** argv, std::string_view tool, std::span<const OptionDef> table,
                 std::string (*bash_completion)()) {
  // Any other argument count leaves this empty, which matches no command and ends in the usage
  // line.
  const std::string_view what = argc == 2 ? argv[1] : "";
  std::string text;
  if (what == "man-options") {
    text = ManOptionsSection(table);
  } else if (what == "readme-table") {
    text = MarkdownOptionTable(table);
  } else if (what == "bash-completion") {
    text = bash_completion();
  } else {
    // A string_view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "usage: %.*s man-options|readme-table|bash-completion\n",
                 static_cast<int>(tool.size()), tool.data());
    return 2;
  }
  return WriteToStdout(text) ? 0 : 1;
}

}  // namespace kv38
