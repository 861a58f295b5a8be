// SPDX-License-Identifier: MIT
#include "photos/completion.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "photos/photo_options.h"

namespace kv38::photos {
namespace {

// "a|b" for a case pattern, "a b" for compgen -W.
std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// Matches by name, not by address. An option that no command lists counts as usable anywhere, and
// is then offered with every command.
bool NamedByACommand(const OptionDef& def) {
  const auto commands = PhotoCommandTable();
  return std::any_of(commands.begin(), commands.end(), [&](const PhotoCommandDef& command) {
    return std::any_of(command.options.begin(), command.options.end(),
                       [&](const OptionDef* own) { return own->name == def.name; });
  });
}

}  // namespace

// Two passes over the tables collect flags by the kind of value they take and build one case arm
// per command; the rest pastes these into fixed bash text. New options and commands thus reach the
// completion through the tables alone.
std::string PhotoBashCompletion() {
  std::vector<std::string> every_option;
  std::vector<std::string> anywhere_options;
  std::vector<std::string> valued_options;
  std::vector<std::string> folder_options;
  std::vector<std::string> file_options;
  std::vector<std::string> number_options;
  std::string choice_cases;
  for (const OptionDef& def : PhotoOptionTable()) {
    const std::string flag = Flag(def);
    every_option.push_back(flag);
    if (!NamedByACommand(def)) anywhere_options.push_back(flag);
    const std::string_view value = def.value_name;
    // A flag without a value must stay out of valued_options, or the generated scan would skip the
    // word after it.
    if (value.empty()) continue;
    valued_options.push_back(flag);
    if (value == "DIR") {
      folder_options.push_back(flag);
    } else if (value.find('|') != std::string_view::npos) {
      std::string choices(value);
      std::replace(choices.begin(), choices.end(), '|', ' ');
      // A value name "a|b" becomes words="a b". Unlike the folder, file and number arms, this one
      // does not return; the test after the case offers the words.
      choice_cases += "    " + flag + ")\n      words=\"" + choices + "\" ;;\n";
    } else if (value == "NAME") {
      file_options.push_back(flag);
    } else {
      // Whatever is not DIR, NAME or a choice lands here, so a new kind of value name gets no
      // suggestions until it has a branch of its own.
      number_options.push_back(flag);
    }
  }

  std::vector<std::string> command_names;
  std::string command_cases;
  for (const PhotoCommandDef& command : PhotoCommandTable()) {
    command_names.emplace_back(command.name);
    std::vector<std::string> own;
    for (const OptionDef* def : command.options) own.push_back(Flag(*def));
    own.insert(own.end(), anywhere_options.begin(), anywhere_options.end());
    command_cases += "    " + std::string(command.name) + ")\n";
    if (!command.operand.empty()) {
      // The command itself counts as the first operand: with only the command before the cursor,
      // operands is 1 and folders are offered; once a folder stands there it is 2 and they no
      // longer are.
      command_cases +=
          "      if { ((ended)) || [[ $cur != -* ]]; } && ((operands < 2)); then\n"
          "        mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return\n"
          "      fi\n";
    }
    command_cases += "      words=\"" + Joined(own, " ") + "\" ;;\n";
  }

  std::string script = "# bash completion for kv38-photos\n";
  script += "_kv38_photos() {\n";
  script += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  script += "  local option=$prev words= command= operands=0 ended=0 i\n";
  script += "  # bash splits \"--option=value\" at the \"=\" into words of their own.\n";
  // For "--opt=" the current word is "=", so it is emptied to match every value; for "--opt=v" the
  // previous word is "=" and the flag stands two words back.
  script += "  if [[ $cur == = ]]; then\n";
  script += "    cur=\n";
  script += "  elif [[ $prev == = ]]; then\n";
  script += "    option=${COMP_WORDS[COMP_CWORD-2]}\n";
  script += "  fi\n";
  script += "  case $option in\n";
  // An arm with no pattern would be a bash syntax error, so an empty list writes no arm at all.
  if (!folder_options.empty()) {
    script += "    " + Joined(folder_options, "|") + ")\n";
    script += "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return ;;\n";
  }
  if (!file_options.empty()) {
    script += "    " + Joined(file_options, "|") + ")\n";
    script += "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return ;;\n";
  }
  if (!number_options.empty()) {
    script += "    " + Joined(number_options, "|") + ")\n";
    script += "      COMPREPLY=(); return ;;\n";
  }
  script += choice_cases;
  script += "  esac\n";
  if (!choice_cases.empty()) {
    script += "  if [[ -n $words ]]; then\n";
    script += "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\"); return\n";
    script += "  fi\n";
  }
  script += "  # The command is the first word that is neither an option nor an option's value;\n";
  script += "  # after \"--\" every word is an operand, as the parser has it.\n";
  // Stops before the word being typed, which must not count as the command or an operand.
  script += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  script += "    if ((ended)) || [[ ${COMP_WORDS[i]} != -?* ]]; then\n";
  script += "      [[ -n $command ]] || command=${COMP_WORDS[i]}\n";
  script += "      ((++operands))\n";
  script += "      continue\n";
  script += "    fi\n";
  script += "    case ${COMP_WORDS[i]} in\n";
  script += "      --) ended=1 ;;\n";
  if (!valued_options.empty()) {
    script += "      " + Joined(valued_options, "|") + ")\n";
    // "--opt v" moves i onto v; "--opt=v" moves it onto "=" and then onto v. The loop's own step
    // then passes the value, which is never taken for the command.
    script += "        ((++i)); [[ ${COMP_WORDS[i]} != = ]] || ((++i)) ;;\n";
  }
  script += "    esac\n";
  script += "  done\n";
  script += "  case $command in\n";
  script += "    '')\n";
  script += "      if [[ $cur == -* ]]; then words=\"" + Joined(every_option, " ") +
            "\"; else words=\"" + Joined(command_names, " ") + "\"; fi ;;\n";
  script += command_cases;
  script += "  esac\n";
  script += "  # After \"--\" a word that looks like an option is none.\n";
  // Must follow the command case, which fills words.
  script += "  ((ended == 0)) || [[ $cur != -* ]] || words=\n";
  script += "  mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n";
  script += "}\n";
  script += "complete -o filenames -F _kv38_photos kv38-photos\n";
  return script;
}

}  // namespace kv38::photos
