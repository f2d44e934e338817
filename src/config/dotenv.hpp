// The optional ".env" file: found by walking up from the working folder and
// applied to the process environment before anything reads it.
//
// Syntax: one KEY=VALUE a line; blank lines and lines starting with '#' are
// skipped; an optional "export " prefix; values unquoted (trimmed, a " #"
// starts a comment), in single quotes (literal) or in double quotes (with
// \n \r \t \\ \" \$ escapes). No variable substitution. A UTF-8 BOM at the
// start is skipped. Applying stops at the first line that does not parse.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace tarnvik::config {

// The ".env" to use: the first folder from `start` upward holding ".env" as
// a regular file. None when there is none, when looking fails with anything
// but a missing entry, or when the file is not safe to trust (not owned by
// this user or root, or writable by group or others).
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// The content of the file at `path` when it is a regular file of at most
// 1 MiB that we may trust (owned by this user or root, not writable by group
// or others); none otherwise, or when it cannot be read whole.
std::optional<std::string> read_dotenv(const std::filesystem::path& path);

struct DotenvParse {
  std::vector<std::pair<std::string, std::string>> assignments;  // in file order
  bool complete = true;  // false: parsing stopped at a bad line
};

// Parse text up to its first bad line; assignments before it are kept.
DotenvParse parse_dotenv(std::string_view text);

// Apply assignments: a variable already set to valid UTF-8 keeps its value.
void apply_dotenv(const DotenvParse& parsed);

// Steps above in one: find from the working folder, read, parse, apply.
// Every failure is silent; start-up goes on with the environment as it is.
void load_dotenv_from_working_folder();

}  // namespace tarnvik::config
