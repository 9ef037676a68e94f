/*
 * Reduces an exception record to content that may leave the machine. Message text is cut at
 * Unicode white space, and a token survives only if its lowercase form is in a word list read once
 * from a document built into the program; other tokens turn into a fixed placeholder. Stack frames
 * keep their positions, but a function name only when it carries the application's own prefix. The
 * results go into a blank record, so whatever is not copied explicitly is dropped.
 */
#include "app/observability/detail_policy.h"

#include <cstdio>
#include <cstdlib>

#include "brightwake/embedded/app_documents.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

// Of the policy document the native side needs only the word list; other members are skipped.
struct DiagnosticDetailPolicy {
  std::vector<json::Value> words;

  static const json::RecordSpec& json_record();
};

const json::RecordSpec& DiagnosticDetailPolicy::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("DiagnosticDetailPolicy", {field("words", &DiagnosticDetailPolicy::words)});
  return record_spec;
}

// For faults in the document compiled into the program. No input can cause or cure them, so the
// process stops rather than run without its word list.
[[noreturn]] void built_in_document_defect(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

std::unordered_set<std::string> load_diagnostic_words() {
  const std::string_view text = embedded::diagnostic_detail_policy_json();
  auto parsed = json::parse(text);
  if (!parsed) built_in_document_defect("embedded diagnostic detail policy must be valid");
  auto policy = json::read_contract_from_value<DiagnosticDetailPolicy>(std::move(*parsed));
  if (!policy) built_in_document_defect("diagnostic words");
  std::unordered_set<std::string> words;
  for (const json::Value& entry : policy->words) {
    // Entries that are not strings are skipped without an error. Tokens are lowercased before the
    // lookup, so an entry with a capital letter never matches.
    if (entry.is_string()) words.insert(std::string(entry.as_string()));
  }
  return words;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Byte length of the Unicode White_Space character starting at text[i], or 0.
std::size_t white_space_length(std::string_view text, std::size_t i) {
  // Reads past the end yield 0, which matches none of the sequences below, so a character cut off
  // at the end of the text counts as no white space.
  const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const unsigned b0 = byte(0);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (b0 == 0xE2 && byte(1) == 0x80) {
    const unsigned b2 = byte(2);
    // The third byte selects U+2000 to U+200A, U+2028, U+2029 and U+202F. The zero-width space
    // U+200B, ending in 0x8B, is not White_Space and does not split words.
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

// Gives the listed word in lowercase without outer punctuation, or the placeholder. "Failed:"
// becomes "failed" if that is listed. "can't" and "file2" are redacted at once, because an
// apostrophe or a digit is not accepted anywhere in a token.
std::string summary_word(std::string_view token, const std::unordered_set<std::string>& words) {
  for (char c : token) {
    if (!is_ascii_letter(c) && std::string_view(":,.;!?()").find(c) == std::string_view::npos) {
      return std::string(kRedactedWord);
    }
  }
  std::size_t begin = 0;
  std::size_t end = token.size();
  while (begin < end && !is_ascii_letter(token[begin])) ++begin;
  while (end > begin && !is_ascii_letter(token[end - 1])) --end;
  // Only the ends were trimmed. Inner punctuation stays, so "read.write" must be listed in exactly
  // that form to survive.
  std::string candidate(token.substr(begin, end - begin));
  for (char& c : candidate) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (words.contains(candidate)) return candidate;
  return std::string(kRedactedWord);
}

// The prefix alone is not enough: one character outside the set rejects the whole name. The set
// has neither slash nor quote, so a file path or quoted text cannot pass as part of a name.
bool is_own_function_name(std::string_view name) {
  if (!name.starts_with("brightwake_") || name.size() > kMaxFunctionBytes) return false;
  constexpr std::string_view kAllowed = "_:<> ,&*()[]{}.!$#-";
  for (char c : name) {
    const bool digit = c >= '0' && c <= '9';
    if (!is_ascii_letter(c) && !digit && kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

const std::unordered_set<std::string>& diagnostic_words() {
  // Never freed: a panicking thread may read it while the process ends.
  static const auto* words = new std::unordered_set<std::string>(load_diagnostic_words());
  return *words;
}

std::vector<std::string> split_diagnostic_words(std::string_view text, const std::unordered_set<std::string>& words) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // Stops after kMaxSummaryTokens tokens and ignores the rest of the text. Redacted tokens count
  // towards the limit too.
  while (i < text.size() && out.size() < kMaxSummaryTokens) {
    if (const std::size_t gap = white_space_length(text, i); gap != 0) {
      i += gap;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && white_space_length(text, i) == 0) ++i;
    out.push_back(summary_word(text.substr(start, i - start), words));
  }
  return out;
}

CrashFrame sanitize_stack_frame(const CrashFrame& frame) {
  CrashFrame out;
  out.lineno = frame.lineno;
  out.colno = frame.colno;
  out.in_app = frame.in_app;
  // A foreign name is left unset, but the frame itself stays with its line and column, so the
  // depth of the stack remains visible.
  if (frame.function && is_own_function_name(*frame.function)) out.function = frame.function;
  return out;
}

CrashException sanitize_diagnostic_detail(CrashException record) {
  CrashException out;
  out.type = std::string(kNativePanicExceptionType);
  if (record.stacktrace) {
    const std::vector<CrashFrame>& frames = record.stacktrace->frames;
    // Keeps the end of the list when it is too long: with 100 frames and a limit of 64, first is
    // 36 and frames 36 to 99 remain in order.
    const std::size_t first = frames.size() > kMaxReportedFrames ? frames.size() - kMaxReportedFrames : 0;
    CrashStacktrace kept;
    kept.frames.reserve(frames.size() - first);
    for (std::size_t k = first; k < frames.size(); ++k) kept.frames.push_back(sanitize_stack_frame(frames[k]));
    out.stacktrace = std::move(kept);
  }
  // A present but blank message yields an empty string, while an absent one stays absent.
  if (record.value) {
    std::string joined;
    for (const std::string& word : split_diagnostic_words(*record.value, diagnostic_words())) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(word);
    }
    out.value = std::move(joined);
  }
  return out;
}

}  // namespace bw::app
