#pragma once

#include "platform/json/json.h"

#include <QByteArray>

#include <stdexcept>
#include <string>
#include <vector>

// Input that is not YAML, or that exceeds a limit.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct YamlLimits {
    // Input larger than this is refused before parsing.
    qsizetype maxBytes = 16 * 1024 * 1024;
    // Nodes produced while converting (aliases expanded); caps billion-laughs.
    qsizetype maxNodes = 2'000'000;
    // Total bytes of scalar text in the result (aliases expanded): a long
    // anchored string repeated by aliases is refused past this.
    qsizetype maxTextBytes = 64 * 1024 * 1024;
    // Nesting depth of sequences/maps (aliases included); guards the parser's
    // and every later consumer's recursion.
    int maxDepth = 256;
};

// How scalars become JSON values.
// - Text: every scalar becomes a JSON string holding its text exactly (after
//   YAML's own unquoting/folding), e.g. `password: 012345` -> "012345",
//   `ok: true` -> "true", `x: ~` -> "~", `x: null` -> "null". An empty value
//   (`key:`) becomes "" in Text and null in Typed. Mapping keys are their
//   text; a key that is a sequence or mapping is refused.
// - Typed: plain (unquoted, untagged) scalars that match the YAML 1.2 core
//   schema become null (`null`, `Null`, `NULL`, `~`, empty), booleans
//   (`true`/`True`/`TRUE`, `false`/...), integers (decimal `[-+]?[0-9]+`,
//   `0o17` octal, `0x1F` hex) or reals (`1e3`, `.5`, `.inf`, `-.Inf`, `.nan`).
//   Quoted scalars and everything else stay strings. Note `012345` is a
//   decimal integer 12345 under the core schema: the leading zero is lost,
//   so callers that need names or passwords as written use Text (or quote
//   them in the document). Integers that do not fit in int64 stay strings;
//   reals such as `1e3` become JSON reals (1000.0), never integers; `.inf`
//   and `.nan` stay strings because JSON has no such values. Tagged scalars
//   (`!!str 1`, `!x 1`) stay strings.
//   Mapping keys must resolve to strings: a plain key such as `80`, `true` or
//   `~`, or a sequence/mapping key, is refused with a YamlError.
// The two policies give trees of the same shape and key order, so a caller
// can read a field's kind from one and its written text from the other; one
// that knows which fields it needs as written (a name or a password such as
// 012345) uses yamlToJsonKeepingText below and parses once.
// Duplicate keys: the last one wins; the key keeps the position of its first
// occurrence. Merge keys (`<<`) are not interpreted: they stay an ordinary key.
// Anchors and aliases are expanded (an alias inside its own anchor is refused).
// An empty or blank text (comments only) gives null; a text with more than one
// document is refused; a document that is a single scalar gives that scalar.
enum class YamlScalarPolicy { Text, Typed };

Json yamlToJson(const QByteArray &text, YamlScalarPolicy policy = YamlScalarPolicy::Typed, YamlLimits limits = {});

// Typed, except that a plain scalar that is the value of a mapping key named
// in `textKeys` keeps its written text where Typed would make it a number or
// a boolean (`password: 012345` -> "012345", `name: 2024` -> "2024",
// `name: 1e3` -> "1e3", `tls: True` -> "True" when "tls" is named); a null
// stays null and every other value is as under Typed. A key is matched
// wherever it stands in the document, at any depth. An alias takes the form
// the key it stands under asks for. One parse gives what converting under
// both policies and reading the named fields from the Text tree would.
Json yamlToJsonKeepingText(const QByteArray &text, const std::vector<std::string> &textKeys, YamlLimits limits = {});
